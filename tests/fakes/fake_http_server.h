#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: it
// stands in for the account server and for OpenAI-compatible transcription
// and chat services. Each reply can be delayed, cut short, dropped, reset or
// withheld; every request is recorded. Optionally speaks TLS.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/loopback_listener.h"

namespace vornask::fakes {

struct FakeRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::size_t connection = 0;  // serial of the connection it arrived on, from 1

    // The first header of that name (ASCII case ignored), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    std::string path() const;  // target without its query
};

struct FakeReply {
    enum class Kind : std::uint8_t {
        respond,   // status, headers, body
        close,     // read the request, then close the connection without a word
        reset,     // read the request, then reset the connection (RST)
        hang,      // read the request and never answer
        truncate,  // announce the whole body, send `truncate_at` bytes, close
    };
    Kind kind = Kind::respond;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // before anything is sent
    std::size_t truncate_at = 0;

    static FakeReply json(int status, std::string body);
    static FakeReply text(int status, std::string body,
                          std::string content_type = "text/plain; charset=utf-8");
    static FakeReply closed();
    static FakeReply reset();
    static FakeReply never();
    static FakeReply truncated(int status, std::string body, std::size_t sent_bytes);

    FakeReply& after(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    FakeReply& with_header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    explicit FakeHttpServer(std::optional<TlsIdentity> tls = std::nullopt);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // A handler answers every request; without one the routes do.
    void set_handler(Handler handler);
    // Queues a reply for "METHOD /path" (the query is ignored); the last
    // queued reply of a route repeats. Unrouted requests get a JSON 404.
    void route(std::string method, std::string path, FakeReply reply);

    std::uint16_t port() const { return listener_.port(); }
    std::string base_url() const { return listener_.base_url(tls_ != nullptr); }
    std::vector<FakeRequest> requests() const;
    std::size_t connections() const;
    // Waits until at least `count` requests arrived; false when `limit` passed.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // A rendezvous: every reply waits until `count` requests have arrived,
    // so they are all in progress at once. A wait that runs out of `limit`
    // gives up the rendezvous for good (no later request waits).
    void hold_replies_until(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the rendezvous gave up: the requests did not all meet.
    bool rendezvous_missed() const;
    void stop();

private:
    void serve(int fd, std::size_t serial);
    FakeReply answer(const FakeRequest& request);

    std::unique_ptr<ServerTls> tls_;
    LoopbackListener listener_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<FakeRequest> requests_;
    std::size_t connections_ = 0;
    Handler handler_;
    std::map<std::string, std::deque<FakeReply>> routes_;
    std::size_t rendezvous_ = 0;
    std::chrono::milliseconds rendezvous_limit_{0};
    bool rendezvous_missed_ = false;
    bool stopped_ = false;
};

}  // namespace vornask::fakes
