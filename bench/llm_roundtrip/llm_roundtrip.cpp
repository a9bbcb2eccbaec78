// What one polishing round trip costs on top of the network: the same local
// chat server answers a bare HTTP exchange on a kept-alive socket (the
// loopback reference) and a full chat_completion (request body, shared HTTP
// client, reply parsing and output cleaning). Both run in this one process
// and run, and the difference is printed after the table.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "account/account.h"
#include "core/log.h"
#include "fakes/fake_http_server.h"
#include "llm/polish.h"

namespace {

using vornask::fakes::FakeHttpServer;
using vornask::fakes::FakeReply;

const char* kAnswer =
    R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":)"
    R"({"role":"assistant","content":"今天下午三点在二号会议室开会，请大家准时参加。"},)"
    R"("finish_reason":"stop"}],"usage":{"prompt_tokens":412,"completion_tokens":21}})";

// Built on the first call and shared by both benchmarks, so they talk to the same port. The object
// is never deleted, so no destructor of it runs at process exit. The handler ignores the request,
// which is why the bare "{}" body and the full polishing request get the same answer.
FakeHttpServer& server() {
    static FakeHttpServer* s = [] {
        auto* srv = new FakeHttpServer;
        srv->set_handler([](const vornask::fakes::FakeRequest&) { return FakeReply::json(200, kAnswer); });
        return srv;
    }();
    return *s;
}

void BM_LoopbackHttpExchange(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Turns off Nagle's algorithm, so a small request is not held back waiting for an
    // acknowledgement, which would inflate the reference time.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server().port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    // Content-Length must stay equal to the size of the body, here the two bytes of "{}". HTTP/1.1
    // keeps the connection open by default, so one socket can serve all iterations and connecting
    // stays outside the timing.
    const std::string request =
        "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\n\r\n{}";
    char buffer[8192];
    for (auto _ : state) {
        if (::send(fd, request.data(), request.size(), 0) < 0) break;
        std::string reply;
        std::size_t header_end = std::string::npos, total = 0;
        // TCP may deliver the reply in pieces. total stays 0 until the blank line ending the
        // headers has arrived, then becomes the full reply size.
        while (total == 0 || reply.size() < total) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
            if (header_end == std::string::npos && (header_end = reply.find("\r\n\r\n")) != std::string::npos) {
                std::size_t at = reply.find("Content-Length: ");
                // The 4 is the length of the blank-line marker and the 16 that of "Content-Length:
                // "; stoul stops at the carriage return after the digits. With header_end at 100
                // and a length of 250, total is 354.
                total = header_end + 4 + std::stoul(reply.substr(at + 16));
            }
        }
        benchmark::DoNotOptimize(reply);
    }
    ::close(fd);
}
BENCHMARK(BM_LoopbackHttpExchange)->Unit(benchmark::kMicrosecond);

void BM_PolishRoundTrip(benchmark::State& state) {
    vornask::Settings settings = vornask::default_settings();
    settings.llm.provider = vornask::LlmProvider::custom;
    settings.llm.base_url = server().base_url() + "/v1";
    settings.llm.model = "qwen-plus";
    settings.llm.api_key = "sk-bench";
    settings.stt.hotwords = "Vornask，二号会议室";
    // The messages are built once, before the loop, so assembling the prompt is not part of the
    // measured time.
    auto [system, user] = vornask::build_polish_messages(
        settings, "嗯今天下午三点那个在二号会议室开会请大家准时参加", {"wechat", "聊天"});
    // One client and account serve every iteration. The account is constructed from the client, so
    // it is declared second and destroyed first.
    vornask::HttpClient http;
    vornask::Account account(http);
    for (auto _ : state) {
        auto answer = vornask::chat_completion(account, settings.llm, system, user);
        if (!answer) {
            state.SkipWithError(answer.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_PolishRoundTrip)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the closing comparison.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows such as means and failed runs are passed over; with repetitions the last
        // one overwrites the earlier ones.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                micros[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Keyed by bare function name. The values are microseconds only because both benchmarks are
    // registered with kMicrosecond, the unit GetAdjustedRealTime follows.
    std::map<std::string, double> micros;
};

}  // namespace

int main(int argc, char** argv) {
    vornask::set_log_to_stderr(false);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Either entry can be absent, for instance when a filter on the command line leaves one
    // benchmark out or it ended in an error; the comparison is then not printed. Times of 50 and
    // 80 would give an overhead of 30.0 us (1.6x).
    auto raw = reporter.micros.find("BM_LoopbackHttpExchange");
    auto polish = reporter.micros.find("BM_PolishRoundTrip");
    if (raw != reporter.micros.end() && polish != reporter.micros.end())
        std::printf("\nloopback HTTP exchange %.1f us, polishing round trip %.1f us: overhead %.1f us (%.1fx)\n",
                    raw->second, polish->second, polish->second - raw->second,
                    polish->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
