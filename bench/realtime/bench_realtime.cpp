// How long the user waits after releasing the hotkey: from the end marker to
// the outcome of a realtime stream against the loopback fake server, which
// answers the stop frame at once. Beside it, in the same run, the raw
// round trip of a small message over loopback TCP: the floor any network
// exchange here stands on.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "account/account.h"
#include "fakes/ws_server.h"
#include "speech/live_stream.h"

namespace {

using namespace vornask;
using fakes::FakeWsServer;
using fakes::WsHandshake;
using fakes::WsStep;

// One second of audio in 40 ms chunks, as the capture path delivers it.
constexpr int kChunks = 25;
constexpr std::size_t kChunkSamples = 640;

void BM_EndMarkerToOutcome(benchmark::State& state) {
    FakeWsServer server;
    server.set_script({WsHandshake::accepting(),
                       {WsStep::send_text(R"({"type":"ready"})"), WsStep::await_stop_frame(),
                        WsStep::send_text(R"({"type":"final","text":"benchmark","index":0})"),
                        WsStep::send_text(R"({"type":"done"})"), WsStep::await_client_close()}});
    SttEndpoint endpoint;
    endpoint.provider = SpeechProvider::custom;
    endpoint.protocol = SpeechProtocol::stream;
    endpoint.base_url = server.base_url() + "/v1";
    endpoint.api_key = "bench";
    endpoint.timeout_secs = 10;
    HttpClient http;
    Account account(http);
    AudioChunk chunk(kChunkSamples, 1000);
    std::size_t connection = 0;
    for (auto _ : state) {
        auto stream = start_live_stream(account, endpoint, {});
        if (!stream) {
            state.SkipWithError(stream.error().c_str());
            return;
        }
        for (int i = 0; i < kChunks; ++i) push_audio_chunk(*stream, chunk);
        // The recording's audio is on the server before the user lets go.
        bool streamed = server.wait_until([&](const auto& logs) {
            return logs.size() > connection && logs[connection].audio.size() >= kChunks * kChunkSamples * 2;
        });
        ++connection;
        if (!streamed) {
            state.SkipWithError("the audio never reached the server");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        LiveOutcome outcome = finish_live_stream(std::move(*stream));
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (!outcome.recognised) {
            state.SkipWithError(outcome.message.c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_EndMarkerToOutcome)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// A 16-byte message to a loopback echo server and back, TCP_NODELAY on both ends.
void BM_LoopbackTcpRoundTrip(benchmark::State& state) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    int one = 1;
    std::thread echo([listener, one] {
        int peer = ::accept(listener, nullptr, nullptr);
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[64];
        while (true) {
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (::send(peer, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::close(peer);
    });
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no loopback connection");
    } else {
        char message[16] = "round trip";
        char reply[16];
        for (auto _ : state) {
            ::send(client, message, sizeof message, MSG_NOSIGNAL);
            std::size_t got = 0;
            while (got < sizeof reply) {
                ssize_t n = ::recv(client, reply + got, sizeof reply - got, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            benchmark::DoNotOptimize(reply);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    echo.join();
    ::close(listener);
}
BENCHMARK(BM_LoopbackTcpRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
