/*
 * Answers HTTP/1.1 requests on loopback connections, plain or TLS, with replies scripted by a
 * test. Each accepted socket gets a `serve` call, which reads a request, records it, holds it for
 * a rendezvous if one is set, asks `answer` for the reply, and then sends that or breaks the
 * connection as its kind says. The records, routes, handler and rendezvous state are shared under
 * `mutex_`, and `arrived_` announces new requests and the stop. Socket waits and reply delays also
 * poll the listener's stop descriptor, so `stop` can end them.
 */
#include "fakes/fake_http_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/text.h"

namespace vornask::fakes {

namespace {

const char* reason_for(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Waits until `fd` is ready for `events` or the server stops. 1 ready,
// 0 time-out, -1 stopping.
int wait_ready(int fd, short events, int wake, int timeout_ms) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    // With `fd` at -1 only the stop descriptor is polled, which turns the call into a delay that a
    // stop cuts short.
    int n = fd >= 0 ? 2 : 1;
    pollfd* first = fd >= 0 ? fds : fds + 1;
    for (;;) {
        int r = ::poll(first, static_cast<nfds_t>(n), timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        // Checked before `fd` is reported ready, so stopping wins when both happen together.
        if (fds[1].revents) return -1;
        // An error or hang-up on `fd` also counts as ready; the caller's next read or write then
        // meets it.
        return 1;
    }
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
    std::string wanted = ascii_lower(name);
    for (const auto& [n, v] : headers)
        if (ascii_lower(n) == wanted) return v;
    return std::nullopt;
}

// "/v1/chat?x=1" gives "/v1/chat"; without a "?" `find` returns npos and the whole target is kept.
std::string FakeRequest::path() const { return target.substr(0, target.find('?')); }

FakeReply FakeReply::json(int status, std::string body) {
    return text(status, std::move(body), "application/json");
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

FakeReply FakeReply::closed() {
    FakeReply r;
    r.kind = Kind::close;
    return r;
}

FakeReply FakeReply::reset() {
    FakeReply r;
    r.kind = Kind::reset;
    return r;
}

FakeReply FakeReply::never() {
    FakeReply r;
    r.kind = Kind::hang;
    return r;
}

// The body is stored whole so that `serve` can announce its full size: 100 bytes with `sent_bytes`
// 40 announce 100 and send 40.
FakeReply FakeReply::truncated(int status, std::string body, std::size_t sent_bytes) {
    FakeReply r = json(status, std::move(body));
    r.kind = Kind::truncate;
    r.truncate_at = sent_bytes;
    return r;
}

namespace {

// One accepted connection, plain or TLS, on a non-blocking socket whose every
// wait also watches the server's stop signal.
class Connection {
public:
    // Takes over `fd`, which the destructor closes. Without a context `ssl_` stays null, and that
    // is how the other methods know the connection is plain.
    Connection(int fd, SSL_CTX* ctx, int wake) : fd_(fd), wake_(wake) {
        if (ctx) {
            ssl_ = SSL_new(ctx);
            SSL_set_fd(ssl_, fd_);
        }
    }
    ~Connection() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
    }

    // Must succeed before the first read or write. On a non-blocking socket `SSL_accept` stops
    // whenever it needs the peer, so it is called again after each wait.
    bool handshake() {
        if (!ssl_) return true;
        for (;;) {
            int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!wait_for(SSL_get_error(ssl_, r))) return false;
        }
    }

    // >0 bytes read, 0 end of stream, -1 failure or stopping.
    long read(char* buf, std::size_t n) {
        for (;;) {
            if (ssl_) {
                int r = SSL_read(ssl_, buf, static_cast<int>(n));
                if (r > 0) return r;
                int err = SSL_get_error(ssl_, r);
                // The peer ended the TLS stream with its closing alert. A connection cut without
                // one comes back as -1 instead.
                if (err == SSL_ERROR_ZERO_RETURN) return 0;
                // TLS may need to write in order to read, so the direction to wait for comes from
                // the error.
                if (!wait_for(err)) return -1;
            } else {
                ssize_t r = ::recv(fd_, buf, n, 0);
                if (r >= 0) return static_cast<long>(r);
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
                if (wait_ready(fd_, POLLIN, wake_, -1) != 1) return -1;
            }
        }
    }

    // A send may take only part of the data, so the view shrinks by what went out. It stays
    // unchanged across a TLS wait, because OpenSSL expects the retried write to have the same
    // buffer.
    bool write_all(std::string_view data) {
        while (!data.empty()) {
            if (ssl_) {
                int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
                if (r > 0) {
                    data.remove_prefix(static_cast<std::size_t>(r));
                    continue;
                }
                if (!wait_for(SSL_get_error(ssl_, r))) return false;
            } else {
                ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (r >= 0) {
                    data.remove_prefix(static_cast<std::size_t>(r));
                    continue;
                }
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                if (wait_ready(fd_, POLLOUT, wake_, -1) != 1) return false;
            }
        }
        return true;
    }

    void reset() {
        // Lingering for zero seconds makes the close send RST and drop unsent data, in place of
        // the usual orderly end.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd_);
        // Keeps the destructor from closing this number again, when it may already belong to
        // another socket.
        fd_ = -1;
    }

    // Ends the sending direction only, without waiting for the peer's closing alert; the
    // destructor closes the descriptor.
    void close_gracefully() {
        if (ssl_) SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
    }

private:
    // Only the two "want" errors can be resumed. False stands for any other error and also for a
    // stop during the wait.
    bool wait_for(int ssl_error) {
        short events;
        if (ssl_error == SSL_ERROR_WANT_READ) events = POLLIN;
        else if (ssl_error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        else return false;
        return wait_ready(fd_, events, wake_, -1) == 1;
    }

    int fd_;
    int wake_;
    SSL* ssl_ = nullptr;
};

}  // namespace

// Ignoring SIGPIPE applies to the whole process and outlasts this server.
FakeHttpServer::FakeHttpServer(std::optional<TlsIdentity> tls)
    : tls_(tls ? std::make_unique<ServerTls>(*tls) : nullptr) {
    // TLS writes go through write(2); a client that hung up must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    listener_.start([this](int fd) -> LoopbackListener::Serve {
        std::lock_guard lock(mutex_);
        if (stopped_) return {};
        // Counted before any handshake, so `connections` includes clients whose TLS setup fails.
        std::size_t serial = ++connections_;
        return [this, fd, serial] { serve(fd, serial); };
    });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
    {
        // The flag changes under the lock so that a rendezvous waiter cannot miss it between its
        // check and its sleep. A second call, such as the destructor's after an explicit stop,
        // returns here.
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    // Rendezvous waiters sleep on the condition variable, where the stop descriptor cannot wake
    // them.
    arrived_.notify_all();
    // Every other wait of a connection watches the listener's stop signal.
    listener_.stop();
}

void FakeHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    // An empty handler hands the answering back to the routes.
    handler_ = std::move(handler);
}

void FakeHttpServer::route(std::string method, std::string path, FakeReply reply) {
    std::lock_guard lock(mutex_);
    // `answer` looks up the path without its query, so a path given here with a "?" would not
    // match.
    routes_[method + " " + path].push_back(std::move(reply));
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void FakeHttpServer::hold_replies_until(std::size_t count, std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    // The count covers all requests since the server was created: after 2 earlier ones, a meeting
    // of 2 more needs 4. Zero turns the rendezvous off.
    rendezvous_ = count;
    rendezvous_limit_ = limit;
    rendezvous_missed_ = false;
}

bool FakeHttpServer::rendezvous_missed() const {
    std::lock_guard lock(mutex_);
    return rendezvous_missed_;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Also counts from the server's creation. A stop does not end this wait; only the count or the
    // limit does.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

FakeReply FakeHttpServer::answer(const FakeRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!handler_) {
            auto it = routes_.find(request.method + " " + request.path());
            if (it == routes_.end() || it->second.empty())
                return FakeReply::json(404, R"({"error":{"message":"no route"}})");
            FakeReply reply = it->second.front();
            // The last reply stays queued: with A and B queued, requests get A, B, B and so on.
            if (it->second.size() > 1) it->second.pop_front();
            return reply;
        }
        // Copied so that `set_handler` can replace the handler while this call is still running.
        handler = handler_;
    }
    // The handler may take its time; it runs without the lock.
    try {
        return handler(request);
    } catch (...) {
        return FakeReply::json(500, R"({"error":{"message":"handler threw"}})");
    }
}

// Serves one connection, request after request, until the client leaves, something fails, the
// server stops or a reply ends it. `conn` closes the socket on every return.
void FakeHttpServer::serve(int fd, std::size_t serial) {
    Connection conn(fd, tls_ ? tls_->context() : nullptr, listener_.stop_fd());
    if (!conn.handshake()) return;
    // Outlives each round, because one read can bring in the start of the next request as well.
    std::string buffer;
    char chunk[16384];
    for (;;) {
        // Header block.
        std::size_t end;
        // The blank line can be split between two reads, so the search covers the whole buffer
        // each time.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            long n = conn.read(chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        FakeRequest request;
        request.connection = serial;
        std::string_view head(buffer.data(), end);
        std::size_t line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        std::size_t s1 = request_line.find(' ');
        std::size_t s2 = request_line.rfind(' ');
        // The first and the last space delimit the target, so there must be two different ones. A
        // bad request line ends the connection unrecorded and unanswered.
        if (s1 == std::string_view::npos || s2 == s1) return;
        request.method = std::string(request_line.substr(0, s1));
        request.target = std::string(request_line.substr(s1 + 1, s2 - s1 - 1));
        request.version = std::string(request_line.substr(s2 + 1));
        // `head` stops before the blank line, so a request without headers has no line break in it
        // and the loop below is skipped.
        std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t next = head.find("\r\n", pos);
            // The last header has no line break inside `head`, so the end of `head` closes it.
            if (next == std::string_view::npos) next = head.size();
            std::string_view line = head.substr(pos, next - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            pos = next + 2;
        }
        // `head` and the views cut from it point into the buffer, so everything needed must be
        // copied out before this.
        buffer.erase(0, end + 4);
        std::size_t length = 0;
        if (auto cl = request.header("Content-Length")) {
            // `stoul` throws on a value that is no number or does not fit, and the connection then
            // ends without a reply.
            try {
                length = std::stoul(*cl);
            } catch (...) {
                return;
            }
        }
        while (buffer.size() < length) {
            long n = conn.read(chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            std::unique_lock lock(mutex_);
            requests_.push_back(request);
            arrived_.notify_all();
            // The notify above comes first so that the last arrival wakes the others: with a count
            // of 3, two requests wait and the third passes at once. Waiting releases the lock,
            // which lets the other connections record theirs. A stop ends the wait without marking
            // it missed.
            if (rendezvous_ > 0 && !rendezvous_missed_ &&
                !arrived_.wait_for(lock, rendezvous_limit_,
                                   [&] { return requests_.size() >= rendezvous_ || stopped_; }))
                rendezvous_missed_ = true;
        }

        FakeReply reply = answer(request);
        // Running out of time is the expected result here; anything else means the server is
        // stopping. The delay comes before every kind of reply, a close or reset included.
        if (reply.delay.count() > 0 &&
            wait_ready(-1, 0, listener_.stop_fd(), static_cast<int>(reply.delay.count())) != 0)
            return;
        switch (reply.kind) {
        case FakeReply::Kind::close:
            conn.close_gracefully();
            return;
        case FakeReply::Kind::reset:
            conn.reset();
            return;
        case FakeReply::Kind::hang:
            wait_ready(-1, 0, listener_.stop_fd(), -1);
            return;
        default:
            break;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                          reason_for(reply.status) + "\r\n";
        bool has_length = false;
        for (const auto& [n, v] : reply.headers) {
            out += n + ": " + v + "\r\n";
            // A scripted Content-Length is kept as given, so a test can announce a size of its
            // own.
            if (ascii_lower(n) == "content-length") has_length = true;
        }
        if (!has_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "\r\n";
        if (reply.kind == FakeReply::Kind::truncate) {
            // A `truncate_at` beyond the body's size sends all of it.
            out += reply.body.substr(0, reply.truncate_at);
            conn.write_all(out);
            conn.close_gracefully();
            return;
        }
        out += reply.body;
        // After a complete reply the loop reads the next request on the same connection.
        if (!conn.write_all(out)) return;
    }
}

}  // namespace vornask::fakes
