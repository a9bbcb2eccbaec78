/*
 * Drives the libcurl-based HttpClient against fake servers on the loopback address and checks both
 * sides: what the client returns and what the server saw. The tests cover sending and connection
 * reuse, failures and their wording, cancelling, certificates, proxies and redirects. A result is
 * either a reply, whatever its HTTP status, or a failure with a stage: send until the response has
 * begun, read after that. Proxy settings come from the process environment, so an EnvGuard clears
 * them before a request goes out and restores them at the end of the test.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "fakes/fake_http_server.h"
#include "fakes/test_ca.h"
#include "net/curl/curl_transport.h"
#include "net/http_client.h"
#include "support/wait_until.h"

namespace vornask {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeReply;
using namespace std::chrono_literals;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Clears the variables as well as saving them, so that a proxy configured on the machine
    // cannot catch the requests meant for the fake servers. The environment belongs to the whole
    // process, so tests that use this guard cannot run side by side in one process.
    EnvGuard() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // The value is copied because the pointer from getenv may stop being valid once the
            // environment changes. nullopt keeps "was not set" apart from "was set to an empty
            // value", which the destructor must restore differently.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    // Only the names in kNames are put back; a variable outside that list would keep its value
    // after the test.
    void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                             "https_proxy", "ALL_PROXY", "all_proxy",
                                             "NO_PROXY", "no_proxy"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

HttpRequest get(const std::string& url, std::chrono::milliseconds timeout = 10s) {
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

TEST(HttpClient, SendsPlainHttp11WithoutExpectAndReadsTheReply) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("POST", "/v1/things", FakeReply::json(201, R"({"ok":true})"));
    HttpRequest request;
    request.method = "POST";
    request.url = server.base_url() + "/v1/things?x=1";
    request.bearer("tok").json_body(R"({"a":"b"})");
    // A body above libcurl's own threshold for asking "Expect: 100-continue".
    std::string big(2 * 1024 * 1024, 'z');
    // The copy keeps the address, method and headers of the first request, so the two differ only
    // in the size of the body.
    HttpRequest upload = request;
    upload.body = big;

    auto reply = client.send(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, R"({"ok":true})");
    ASSERT_TRUE(client.send(upload).has_value());

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].version, "HTTP/1.1");
    EXPECT_EQ(seen[0].target, "/v1/things?x=1");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":"b"})");
    EXPECT_EQ(seen[1].body.size(), big.size());
    // nullopt means that the header was absent. With it, the client would wait for the server's
    // go-ahead before sending a large body.
    for (const auto& r : seen) EXPECT_EQ(r.header("Expect"), std::nullopt);
}

TEST(HttpClient, ReusesOneConnectionAcrossThreads) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("GET", "/ping", FakeReply::text(200, "pong"));
    for (int i = 0; i < 3; ++i) {
        // Each thread is joined before the next one starts, so the connection is idle when the
        // next request wants it. A single connection for three threads shows that it belongs to
        // the client and not to the thread that opened it.
        std::thread t([&] { ASSERT_TRUE(client.send(get(server.base_url() + "/ping"))); });
        t.join();
    }
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, ServesConcurrentRequests) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("GET", "/meet", FakeReply::text(200, "met"));
    // No reply leaves before all six requests are in: a client that sends
    // them one after another misses the rendezvous.
    constexpr int kRequests = 6;
    server.hold_replies_until(kRequests);
    std::vector<std::thread> threads;
    // The six threads all count here, so the counter has to be atomic.
    std::atomic<int> ok{0};
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&] {
            auto r = client.send(get(server.base_url() + "/meet"));
            if (r && r->body == "met") ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(server.rendezvous_missed());
    EXPECT_EQ(ok.load(), kRequests);
}

// A port on which nothing listens: bind, read the number, close.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one at bind; getsockname then
    // reads which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port comes back in network byte order and has to be turned round before it can be
    // printed in a URL.
    return ntohs(addr.sin_port);
}

TEST(HttpClient, FailuresEndInTheirWordingWithinTheRequestLimit) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("GET", "/hang", FakeReply::never());
    server.route("GET", "/slow", FakeReply::text(200, "late").after(5s));
    server.route("GET", "/reset", FakeReply::reset());
    server.route("GET", "/close", FakeReply::closed());
    server.route("GET", "/cut", FakeReply::truncated(200, R"({"text":"a long reply"})", 5));
    server.route("GET", "/cut-late", FakeReply::truncated(500, "0123456789", 3).after(10ms));
    // Each case sets just one of the two texts, the one that fits its stage. A truncated reply
    // counts as a read failure even when its status was 500: the status had arrived, but the
    // caller gets the failure and not a reply.
    struct Case {
        std::string url;
        HttpFailure::Stage stage;
        const char* send_wording;  // for stage send
        const char* read_text;     // for stage read
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", HttpFailure::Stage::send,
         "连接 S失败：连接被拒绝，服务可能没启动或端口不对", nullptr},
        {server.base_url() + "/hang", HttpFailure::Stage::send,
         "连接 S失败：等待响应超时，稍后再试", nullptr},
        {server.base_url() + "/slow", HttpFailure::Stage::send,
         "连接 S失败：等待响应超时，稍后再试", nullptr},
        {server.base_url() + "/reset", HttpFailure::Stage::send,
         "连接 S失败：连接被断开，稍后再试", nullptr},
        {server.base_url() + "/close", HttpFailure::Stage::send,
         "连接 S失败：网络不通，检查一下网络或代理设置", nullptr},
        {server.base_url() + "/cut", HttpFailure::Stage::read, nullptr, "连接在响应结束前断开了"},
        {server.base_url() + "/cut-late", HttpFailure::Stage::read, nullptr,
         "连接在响应结束前断开了"},
    };
    for (const auto& c : cases) {
        // 400 ms is far below the 5 s after which /slow would answer, so that case must end by the
        // limit, while the 10 ms before /cut-late leave room for its reply to start.
        auto reply = client.send(get(c.url, 400ms));
        ASSERT_FALSE(reply.has_value()) << c.url;
        EXPECT_EQ(reply.error().stage, c.stage) << c.url;
        if (c.send_wording) {
            EXPECT_EQ(describe_send_error("S", reply.error().error), c.send_wording) << c.url;
        }
        if (c.read_text) {
            EXPECT_EQ(reply.error().error.text(), c.read_text) << c.url;
        }
    }
}

TEST(HttpClient, RefusesAReplyTooLargeToHold) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    // One byte over the limit is enough. The status and headers arrive normally, so the failure
    // belongs to the read stage.
    server.route("GET", "/huge", FakeReply::text(200, std::string(HttpClient::kMaxReplyBytes + 1, 'x')));
    // 32 MiB through a sanitized fake server takes seconds on a loaded machine;
    // the limit is generous so only the size decides the outcome.
    auto reply = client.send(get(server.base_url() + "/huge", 300s));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().stage, HttpFailure::Stage::read);
    EXPECT_EQ(reply.error().error.text(), "响应内容太大");
}

// Whoever asked gave the request up (a cancelled or dropped dictation): it
// ends wherever it is, whatever its own time limit, and the client serves
// the next request as before. No answer comes within the test: a request
// that waited for one would not end.
TEST(HttpClient, ACancelledRequestEndsAtOnceAndTheClientGoesOn) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("GET", "/held", FakeReply::never());
    server.route("GET", "/ping", FakeReply::text(200, "pong"));
    // Both cases share one server and its request count adds up, so their order matters: the case
    // that sends nothing has to come first for the counts 0 and 1 to hold.
    struct Case {
        const char* name;
        bool cancelled_before_sending;
        std::size_t requests_after;  // what the server has seen once it ends
    } cases[] = {
        {"cancelled before it is sent", true, 0},
        {"cancelled while the server holds its answer", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request only points to this flag, so the flag has to outlive the send; the join
        // below makes sure of that.
        std::atomic<bool> cancel{c.cancelled_before_sending};
        // With a limit of one hour, a time-out cannot be what ends the request.
        HttpRequest request = get(server.base_url() + "/held", 1h);
        request.cancel = &cancel;
        std::atomic<bool> ended{false};
        // The result needs some value before the thread assigns the real one. The main thread
        // reads it only after the join, so the two do not touch it at the same time.
        HttpResult reply = unexpected(HttpFailure{});
        std::thread sending([&] {
            reply = client.send(request);
            ended = true;
        });
        if (!c.cancelled_before_sending) {
            // Waiting until the server has the request makes the cancel hit one that is under way,
            // and not one that has yet to start.
            EXPECT_TRUE(server.wait_for_requests(1));
            cancel = true;
        }
        // Only a limit against a hang; a request that outlives it is freed
        // by stopping the server, and the test fails.
        const bool ended_at_once = wait_until([&] { return ended.load(); }, 20s);
        if (!ended_at_once) server.stop();
        // The join has to come before the ASSERT below: a failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the whole process.
        sending.join();
        ASSERT_TRUE(ended_at_once) << "the request waited for its answer";
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().error.causes.at(0).kind, NetCauseKind::cancelled);
        EXPECT_EQ(server.requests().size(), c.requests_after);
    }
    // The same client is used on purpose, to show that the cancelled requests left it able to
    // work.
    auto pong = client.send(get(server.base_url() + "/ping"));
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->body, "pong");
}

TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheHeader) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer server;
    server.route("GET", "/", FakeReply::text(200, "ok"));
    // The second token needs its explicit length, as a string built from the bare literal would
    // stop at the zero byte and hold just "a".
    const std::string tokens[] = {"abc\r\nX-Injected: 1", std::string("a\0b", 3), "a\nb", "a\x7f"};
    for (const std::string& token : tokens) {
        HttpRequest request = get(server.base_url() + "/");
        request.bearer(token);
        auto reply = client.send(request);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(describe_send_error("S", reply.error().error),
                  "连接 S失败：网络不通，检查一下网络或代理设置");
    }
    // A tab and bytes beyond ASCII are allowed in a header value, so the check must not refuse
    // everything outside printable ASCII.
    HttpRequest tabbed = get(server.base_url() + "/");
    tabbed.header("X-Ok", "a\tb é");
    EXPECT_TRUE(client.send(tabbed).has_value());
    // The one request seen is the tabbed one; the four refused tokens did not reach the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
    HttpClient client;
    EnvGuard env;
    // libcurl can read local files through file URLs, so the client has to limit the schemes
    // itself.
    auto reply = client.send(get("file:///etc/passwd"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().stage, HttpFailure::Stage::send);
}

TEST(ClassifyCurlFailure, MapsLibraryCodesAndErrnoToCauses) {
    // The curl code decides first where it is specific: a TLS error stays a TLS error even with
    // ECONNRESET beside it. For broader codes errno decides, so CURLE_COULDNT_CONNECT gives a
    // time-out, a refusal or the general network wording for ETIMEDOUT, ECONNREFUSED and
    // ENETUNREACH. EPIPE has no wording of its own and falls to the general one.
    struct Case {
        CURLcode code;
        long os_errno;
        const char* wording;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, "连接 S失败：等待响应超时，稍后再试"},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, "连接 S失败：等待响应超时，稍后再试"},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "连接 S失败：找不到这个地址（域名解析失败），检查地址或网络"},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, "连接 S失败：找不到这个地址（域名解析失败），检查地址或网络"},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "连接 S失败：安全连接失败（证书或 TLS 有问题）"},
        {CURLE_SSL_CONNECT_ERROR, ECONNRESET, "连接 S失败：安全连接失败（证书或 TLS 有问题）"},
        {CURLE_SSL_CACERT_BADFILE, 0, "连接 S失败：安全连接失败（证书或 TLS 有问题）"},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "连接 S失败：连接被拒绝，服务可能没启动或端口不对"},
        {CURLE_RECV_ERROR, ECONNRESET, "连接 S失败：连接被断开，稍后再试"},
        {CURLE_SEND_ERROR, EPIPE, "连接 S失败：网络不通，检查一下网络或代理设置"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "连接 S失败：网络不通，检查一下网络或代理设置"},
        {CURLE_GOT_NOTHING, 0, "连接 S失败：网络不通，检查一下网络或代理设置"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_send_error("S", classify_curl_failure(c.code, c.os_errno)), c.wording)
            << curl_easy_strerror(c.code);
}

TEST(HttpClient, VerifiesCertificateAndHostName) {
    EnvGuard env;
    // Each call makes its own CA, so trusting one of them says nothing about certificates from the
    // other.
    auto for_loopback = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    auto for_elsewhere = fakes::make_test_pki({"elsewhere.example"}, {});
    FakeHttpServer good(for_loopback.server);
    FakeHttpServer wrong_host(for_elsewhere.server);
    good.route("GET", "/", FakeReply::text(200, "secure"));
    wrong_host.route("GET", "/", FakeReply::text(200, "secure"));

    struct Case {
        const char* label;
        std::string ca_file;
        const FakeHttpServer& server;
        bool succeeds;
    } cases[] = {
        {"trusted CA and matching address", for_loopback.ca_file, good, true},
        {"system store does not know the CA", "", good, false},
        {"trusted CA but a certificate for another host", for_elsewhere.ca_file, wrong_host, false},
        {"another CA", for_elsewhere.ca_file, good, false},
    };
    for (const auto& c : cases) {
        // The CA file is fixed when a client is built, so each case needs a client of its own.
        HttpClient client(c.ca_file);
        auto reply = client.send(get(c.server.base_url() + "/"));
        EXPECT_EQ(reply.has_value(), c.succeeds) << c.label;
        if (reply) EXPECT_EQ(reply->body, "secure") << c.label;
        else
            EXPECT_EQ(describe_send_error("S", reply.error().error),
                      "连接 S失败：安全连接失败（证书或 TLS 有问题）")
                << c.label;
    }
}

TEST(ProxyForUrl, ReadsOnlyTheUsualVariablesUpperCaseFirst) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* url;
        const char* expected;
    } cases[] = {
        {{}, "https://api.example.com/v1", ""},
        {{{"HTTPS_PROXY", "http://p1:3128"}, {"https_proxy", "http://p2:3128"}},
         "https://api.example.com", "http://p1:3128"},
        {{{"https_proxy", "http://p2:3128"}}, "HTTPS://api.example.com", "http://p2:3128"},
        {{{"HTTPS_PROXY", "http://p1:3128"}}, "http://api.example.com", ""},
        {{{"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "socks5://a:2"}}, "http://x", "http://h:1"},
        {{{"HTTP_PROXY", "http://h:1"}, {"all_proxy", "socks5://a:2"}}, "https://x", "socks5://a:2"},
        {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:1"}}, "https://x", "http://low:1"},
    };
    for (const auto& c : cases) {
        // A new guard for each case starts it with the variables cleared, so nothing carries over
        // from the row before.
        EnvGuard env;
        for (const auto& [n, v] : c.env) env.set(n, v);
        EXPECT_EQ(proxy_for_url(c.url), c.expected) << c.url;
    }
}

TEST(HttpClient, RoutesThroughTheEnvironmentProxyUnlessNoProxyNamesTheHost) {
    HttpClient client;
    EnvGuard env;
    FakeHttpServer proxy;
    proxy.set_handler([](const fakes::FakeRequest&) { return FakeReply::text(200, "via proxy"); });
    // libcurl itself ignores upper-case HTTP_PROXY; the client must not.
    env.set("HTTP_PROXY", proxy.base_url());
    auto reply = client.send(get("http://service.example/v1/x"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A request to a proxy names the full URL in its first line, where a direct one has only the
    // path; this shows that the client knew it was talking to a proxy.
    EXPECT_EQ(proxy.requests()[0].target, "http://service.example/v1/x");

    FakeHttpServer direct;
    direct.route("GET", "/d", FakeReply::text(200, "direct"));
    // HTTP_PROXY is still set, so only this exception can explain a direct answer. The client was
    // built before either variable was set, so it has to look at the environment when it sends.
    env.set("no_proxy", "127.0.0.1");
    reply = client.send(get(direct.base_url() + "/d"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
}


HttpRequest authorised_post(const std::string& url) {
    HttpRequest request = get(url);
    request.method = "POST";
    // The token and the body are what the redirect tests look for at the second address, to see
    // what was passed on.
    request.bearer("secret-token").json_body(R"({"audio":"abc"})");
    return request;
}

// Answers /from with `status` pointing at `location`; anything else with 200
// and the method it was reached by.
void redirect_from(FakeHttpServer& server, int status, std::string location) {
    // Status and location are captured by value because the handler runs after this function has
    // returned.
    server.set_handler([status, location](const fakes::FakeRequest& r) {
        if (r.path() == "/from")
            return FakeReply::text(status, "moved").with_header("Location", location);
        return FakeReply::text(200, "arrived by " + r.method);
    });
}

TEST(HttpClient, FollowsSameHostRedirectsResendingTheBodyWhereTheStatusKeepsIt) {
    HttpClient client;
    EnvGuard env;
    // 307 and 308 keep the method and the body. The other three turn the POST into a GET, and then
    // the body goes and its Content-Type with it, since that header would describe nothing.
    struct Case {
        int status;
        const char* method;  // at the new address
        bool body_resent;
    } cases[] = {
        {307, "POST", true}, {308, "POST", true}, {301, "GET", false},
        {302, "GET", false}, {303, "GET", false},
    };
    for (const auto& c : cases) {
        FakeHttpServer server;
        redirect_from(server, c.status, "/to?q=1");  // relative, as servers often send it
        auto reply = client.send(authorised_post(server.base_url() + "/from"));
        ASSERT_TRUE(reply.has_value()) << c.status;
        EXPECT_EQ(reply->status, 200) << c.status;
        EXPECT_EQ(reply->body, std::string("arrived by ") + c.method) << c.status;
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), 2u) << c.status;
        const auto& second = seen[1];
        EXPECT_EQ(second.target, "/to?q=1") << c.status;
        // The token goes along because the host stays the same; the tests further down cover
        // redirects that leave it.
        EXPECT_EQ(second.header("Authorization"), "Bearer secret-token") << c.status;
        if (c.body_resent) {
            EXPECT_EQ(second.body, R"({"audio":"abc"})") << c.status;
            EXPECT_EQ(second.header("Content-Type"), "application/json") << c.status;
        } else {
            EXPECT_EQ(second.body, "") << c.status;
            EXPECT_EQ(second.header("Content-Type"), std::nullopt) << c.status;
        }
    }
}

// A body read from `body` as it is sent.
HttpRequest streamed_post(const std::string& url, const std::string& body) {
    HttpRequest request = get(url);
    request.method = "POST";
    request.header("Content-Type", "application/octet-stream");
    // The reader holds a reference, so body must outlive the request. It copies exactly out.size()
    // bytes from offset without a bounds check, so the client must not ask for more than the body
    // has left. Being given the offset on each call is what lets it start again from zero.
    request.streamed_body = StreamedBody{body.size(), [&body](std::uint64_t offset, std::span<char> out) {
                                             std::copy_n(body.data() + offset, out.size(), out.data());
                                         }};
    return request;
}

// A streamed body goes whole with its length, and whole again, from its
// start, when the request has to go once more: to a redirect's address, or
// on a fresh connection after the server closed the one libcurl reused.
TEST(HttpClient, AStreamedBodyIsSentWholeEachTimeTheRequestGoes) {
    HttpClient client;
    EnvGuard env;
    // Many times libcurl's upload buffer, so it is read in many pieces.
    std::string body(1'000'003, '\0');
    // The pattern repeats only every 251 bytes: byte 1 is 7 and byte 36 is 252 % 251 = 1. A piece
    // sent from a wrong offset, such as one buffer too early, would therefore not match.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);

    FakeHttpServer redirecting;
    redirect_from(redirecting, 307, "/to");
    auto redirected = client.send(streamed_post(redirecting.base_url() + "/from", body));
    ASSERT_TRUE(redirected.has_value()) << redirected.error().error.text();
    EXPECT_EQ(redirected->body, "arrived by POST");

    FakeHttpServer closing;
    // The three replies are used up in order, one per request. The first send leaves an open
    // connection, the second send reuses it and is cut off without an answer, and its repeat on a
    // new connection gets "again".
    closing.route("POST", "/up", FakeReply::text(200, "first"));
    closing.route("POST", "/up", FakeReply::closed());
    closing.route("POST", "/up", FakeReply::text(200, "again"));
    ASSERT_TRUE(client.send(streamed_post(closing.base_url() + "/up", body)).has_value());
    auto retried = client.send(streamed_post(closing.base_url() + "/up", body));
    ASSERT_TRUE(retried.has_value()) << retried.error().error.text();
    EXPECT_EQ(retried->body, "again");
    // Two connections and three requests confirm that path: two requests went over the first
    // connection and the repeat over the second.
    EXPECT_EQ(closing.connections(), 2u);

    for (const auto* server : {&redirecting, &closing}) {
        const auto seen = server->requests();
        ASSERT_EQ(seen.size(), server == &closing ? 3u : 2u);
        for (const auto& request : seen) {
            // Comparing inside EXPECT_TRUE keeps a megabyte of body out of the failure message;
            // only the target and the size are printed.
            EXPECT_TRUE(request.body == body) << request.target << ": the body came " << request.body.size()
                                              << " bytes long or changed";
            EXPECT_EQ(request.header("Content-Length"), std::to_string(body.size()));
        }
    }
}

TEST(HttpClient, FollowsAnUpgradeFromHttpToHttpsOnTheSameHost) {
    EnvGuard env;
    auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    // The client has to trust the test CA, or the second leg would fail on the certificate and not
    // on the redirect rule.
    HttpClient client(pki.ca_file);
    FakeHttpServer secure(pki.server);
    secure.route("POST", "/v1/x", FakeReply::text(200, "secure"));
    FakeHttpServer plain;
    // The two servers listen on different ports of one address, so a change of port along with the
    // upgrade still counts as the same host.
    redirect_from(plain, 308, secure.base_url() + "/v1/x");

    auto reply = client.send(authorised_post(plain.base_url() + "/from"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "secure");
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(secure.requests()[0].body, R"({"audio":"abc"})");
}

// A redirect the client may not follow comes back as the redirect itself,
// and the place it names never hears from the client.
TEST(HttpClient, RefusesRedirectsToAnotherHostOrDownToPlainHttp) {
    EnvGuard env;
    auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
    HttpClient client(pki.ca_file);
    FakeHttpServer elsewhere;  // on 127.0.0.1, reached below by another name
    elsewhere.set_handler([](const fakes::FakeRequest&) { return FakeReply::text(200, "leaked"); });
    FakeHttpServer plain;
    FakeHttpServer secure(pki.server);
    const std::string port = std::to_string(elsewhere.port());
    struct Case {
        const char* label;
        FakeHttpServer& origin;
        int status;
        std::string location;
    } cases[] = {
        {"another host name", plain, 307, "http://localhost:" + port + "/steal"},
        {"another host, absolute", plain, 302, "http://127.0.0.2:" + port + "/steal"},
        {"https down to http", secure, 308, "http://127.0.0.1:" + port + "/steal"},
        {"https to another host", secure, 301, "https://localhost:" + port + "/steal"},
    };
    for (auto& c : cases) {
        redirect_from(c.origin, c.status, c.location);
        auto reply = client.send(authorised_post(c.origin.base_url() + "/from"));
        // A refused redirect is a reply and not a failure, so callers have to look at the status
        // to tell it from a real answer.
        ASSERT_TRUE(reply.has_value()) << c.label;
        EXPECT_EQ(reply->status, c.status) << c.label;
        EXPECT_EQ(reply->body, "moved") << c.label;
    }
    // One check after the loop covers the whole table, since the server keeps all the requests it
    // has seen.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
    HttpClient client;
    EnvGuard env;
    // With a chain of 10, the requests go to /hop/0 through /hop/10 and the last one answers 200.
    // With 11, the eleventh request, /hop/10, still answers 302; the limit is used up, so that 302
    // is returned and /hop/11 is not asked for.
    struct Case {
        int chain;  // redirects before the final answer
        int status;
        std::size_t requests;
    } cases[] = {{10, 200, 11}, {11, 302, 11}};
    for (const auto& c : cases) {
        FakeHttpServer server;
        int chain = c.chain;
        server.set_handler([chain](const fakes::FakeRequest& r) {
            // Cuts off the five characters of "/hop/", so "/hop/7" gives 7.
            int hop = std::stoi(r.path().substr(std::string("/hop/").size()));
            if (hop == chain) return FakeReply::text(200, "end");
            return FakeReply::text(302, "again")
                .with_header("Location", "/hop/" + std::to_string(hop + 1));
        });
        // The longest time-out an upload can ask for spans every hop too.
        auto reply = client.send(get(server.base_url() + "/hop/0", std::chrono::milliseconds::max()));
        // This also guards the arithmetic on the largest time-out: if it overflowed into a
        // deadline already past, the request would fail here.
        ASSERT_TRUE(reply.has_value()) << c.chain;
        EXPECT_EQ(reply->status, c.status) << c.chain;
        EXPECT_EQ(server.requests().size(), c.requests) << c.chain;
    }
}

}  // namespace
}  // namespace vornask
