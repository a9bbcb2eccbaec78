#include "net/websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>

#include "core/oneshot.h"
#include "core/background_jobs.h"
#include "net/openssl_init.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;

WsFault make_fault(WsFault::Kind kind, std::string description, int os_error = 0) {
    WsFault fault;
    fault.kind = kind;
    fault.description = std::move(description);
    fault.os_error = os_error;
    return fault;
}

std::string errno_text(int error) {
    switch (error) {
        case ECONNREFUSED: return "连接被拒绝";
        case ECONNRESET: return "连接被对方重置";
        case ECONNABORTED: return "连接被中止";
        case EPIPE: return "连接已断开";
        case ETIMEDOUT: return "连接超时";
        case ENETUNREACH: return "网络不可达";
        case EHOSTUNREACH: return "主机不可达";
        case EADDRNOTAVAIL: return "地址不可用";
        default: {
            char buffer[256];
            // GNU strerror_r returns the text, which may or may not be in `buffer`.
            return std::string(strerror_r(error, buffer, sizeof buffer)) + "（" +
                   std::to_string(error) + "）";
        }
    }
}

WsFault io_fault(int error) { return make_fault(WsFault::Kind::io, errno_text(error), error); }

WsFault timeout_fault() { return make_fault(WsFault::Kind::timeout, "操作超时"); }

WsFault closed_fault() { return make_fault(WsFault::Kind::closed, "连接已经关闭"); }

WsFault cancelled_fault() { return make_fault(WsFault::Kind::cancelled, "已取消"); }

// How often a wait that can be given up looks at its cancel.
constexpr auto kCancelCheck = 20ms;

bool given_up(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The end of the next wait: the deadline, or sooner when a cancel is to be
// looked at meanwhile.
WsClock::time_point next_look(WsClock::time_point deadline, const std::atomic<bool>* cancel) {
    return cancel ? std::min(deadline, WsClock::now() + kCancelCheck) : deadline;
}

// The OpenSSL error queue of this thread as one line, emptied.
std::string take_ssl_errors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "TLS 出错" : text;
}

// Writing to a socket whose peer is gone raises SIGPIPE, which would end the
// whole program. OpenSSL writes with plain write(), so SIGPIPE is blocked on
// this thread around its calls and a SIGPIPE they raise is taken back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool was_pending_ = false;
};

struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

Result<SslCtxPtr> new_tls_context(const std::string& extra_ca_file) {
    init_openssl();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return fail(take_ssl_errors());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // A peer that drops the connection without close_notify is reported as
    // an ordinary end of stream; frames carry their own lengths.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return fail(take_ssl_errors());
    if (!extra_ca_file.empty() &&
        SSL_CTX_load_verify_locations(ctx.get(), extra_ca_file.c_str(), nullptr) != 1)
        return fail(take_ssl_errors());
    return ctx;
}


int remaining_ms(WsClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WsClock::now());
    if (left <= 0ms) return 0;
    // Round up so that a wait never ends just before the deadline.
    return static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30));
}

// Waits for `events` on `fd` until the deadline; false when it passed. A
// set `cancel` ends the wait with the fault `cancelled`.
WsResult<bool> wait_fd(int fd, short events, WsClock::time_point deadline,
                       const std::atomic<bool>* cancel = nullptr) {
    while (true) {
        if (given_up(cancel)) return unexpected(cancelled_fault());
        int wait = remaining_ms(next_look(deadline, cancel));
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(io_fault(errno));
        }
        if (n > 0) return true;
        if (WsClock::now() >= deadline) return false;
    }
}

bool is_ip_literal(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 || inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

struct Resolved {
    AddrInfoPtr list;
    std::string error;
};

// Name lookup cannot be given a time limit, so it runs on its own thread
// and is abandoned (it finishes in the background) when the budget ends.
WsResult<AddrInfoPtr> resolve(const std::string& host, std::uint16_t port,
                              WsClock::time_point deadline, const std::atomic<bool>* cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(port);

    addrinfo* numeric = nullptr;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) return AddrInfoPtr(numeric);

    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    auto [tx, rx] = make_oneshot<Resolved>();
    auto started = program_jobs().start("ws-resolve", [host, service, hints, tx = std::make_shared<OneshotSender<Resolved>>(
                                                          std::move(tx))]() mutable {
        addrinfo* list = nullptr;
        Resolved result;
        int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (rc == 0) result.list.reset(list);
        else result.error = rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc);
        tx->send(std::move(result));
    });
    if (!started) return unexpected(make_fault(WsFault::Kind::dns, started.error()));
    auto got = rx.recv_until(next_look(deadline, cancel));
    while (got.status == RecvStatus::timeout) {
        if (given_up(cancel)) return unexpected(cancelled_fault());
        if (WsClock::now() >= deadline) return unexpected(timeout_fault());
        got = rx.recv_until(next_look(deadline, cancel));
    }
    if (!got.value) return unexpected(make_fault(WsFault::Kind::dns, "域名解析没有结果"));
    if (!got.value->list)
        return unexpected(make_fault(WsFault::Kind::dns, "域名解析失败：" + got.value->error));
    return std::move(got.value->list);
}

// The addresses the options name for a host instead of the system's lookup.
WsResult<std::vector<AddrInfoPtr>> given_addresses(const std::vector<std::string>& numeric,
                                                   std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    std::string service = std::to_string(port);
    std::vector<AddrInfoPtr> lists;
    for (const std::string& address : numeric) {
        addrinfo* list = nullptr;
        if (getaddrinfo(address.c_str(), service.c_str(), &hints, &list) != 0)
            return unexpected(make_fault(WsFault::Kind::dns, "域名解析失败：" + address));
        lists.emplace_back(list);
    }
    if (lists.empty()) return unexpected(make_fault(WsFault::Kind::dns, "域名解析没有结果"));
    return lists;
}

WsResult<Fd> connect_tcp(const WsRequest& request, const WsConnectOptions& options,
                         WsClock::time_point deadline) {
    std::vector<AddrInfoPtr> lists;
    if (options.test_addresses) {
        auto given = given_addresses(options.test_addresses(request.host), request.port);
        if (!given) return unexpected(given.error());
        lists = std::move(*given);
    } else {
        auto addresses = resolve(request.host, request.port, deadline, options.cancel);
        if (!addresses) return unexpected(addresses.error());
        lists.push_back(std::move(*addresses));
    }
    WsFault last = make_fault(WsFault::Kind::address, "没有可连接的地址");
    std::vector<const addrinfo*> candidates;
    for (const AddrInfoPtr& list : lists)
        for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) candidates.push_back(ai);
    // Each address in turn: a name often stands for an IPv6 and an IPv4
    // address of which only one is served.
    for (const addrinfo* ai : candidates) {
        Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
        if (fd.get() < 0) {
            last = io_fault(errno);
            continue;
        }
        if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = io_fault(errno);
                continue;
            }
            auto ready = wait_fd(fd.get(), POLLOUT, deadline, options.cancel);
            if (!ready) return unexpected(ready.error());
            if (!*ready) return unexpected(timeout_fault());
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                last = io_fault(error);
                continue;
            }
        }
        // Audio goes out in small frames that should leave at once.
        int one = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    return unexpected(last);
}

enum class IoState { done, want_read, want_write, eof, failed };

}  // namespace

struct WsTlsContext::Impl {
    SslCtxPtr ctx;
};

WsTlsContext::WsTlsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsTlsContext::~WsTlsContext() = default;

Result<std::shared_ptr<const WsTlsContext>> WsTlsContext::create(const std::string& extra_ca_file) {
    auto ctx = TRY(new_tls_context(extra_ca_file));
    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(ctx);
    return std::shared_ptr<const WsTlsContext>(new WsTlsContext(std::move(impl)));
}

struct WsConnection::Impl {
    Fd fd;
    SslCtxPtr own_ctx;  // only when no shared context was given
    SslPtr ssl;
    WsFrameReader reader;
    bool closed = false;
    bool maybe_more = false;
    bool read_wants_write = false;
    std::string pending_handshake_bytes;
    // The connect's cancel, looked at by every wait while it connects.
    const std::atomic<bool>* connect_cancel = nullptr;
    // Frames waiting to go out, in order. The front one may be begun: partly
    // written, or offered to TLS, which needs the very same bytes again.
    struct Outgoing {
        std::string bytes;
        bool pong = false;
    };
    std::deque<Outgoing> outbox;
    std::size_t front_written = 0;
    bool front_begun = false;
    bool write_wants_read = false;

    // Transfers bytes in one direction without waiting.
    IoState read_some(char* buffer, std::size_t size, std::size_t& got, WsFault& fault) {
        got = 0;
        if (ssl) {
            SigpipeBlock block;
            ERR_clear_error();
            int rc = SSL_read_ex(ssl.get(), buffer, size, &got);
            if (rc == 1) return IoState::done;
            return ssl_state(SSL_get_error(ssl.get(), rc), fault);
        }
        while (true) {
            ssize_t n = ::recv(fd.get(), buffer, size, 0);
            if (n > 0) {
                got = static_cast<std::size_t>(n);
                return IoState::done;
            }
            if (n == 0) return IoState::eof;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return IoState::want_read;
            fault = io_fault(errno);
            return IoState::failed;
        }
    }

    IoState write_some(const char* data, std::size_t size, std::size_t& sent, WsFault& fault) {
        sent = 0;
        if (ssl) {
            SigpipeBlock block;
            ERR_clear_error();
            int rc = SSL_write_ex(ssl.get(), data, size, &sent);
            if (rc == 1) return IoState::done;
            return ssl_state(SSL_get_error(ssl.get(), rc), fault);
        }
        while (true) {
            ssize_t n = ::send(fd.get(), data, size, MSG_NOSIGNAL);
            if (n >= 0) {
                sent = static_cast<std::size_t>(n);
                return IoState::done;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return IoState::want_write;
            fault = io_fault(errno);
            return IoState::failed;
        }
    }

    IoState ssl_state(int error, WsFault& fault) {
        switch (error) {
            case SSL_ERROR_WANT_READ: return IoState::want_read;
            case SSL_ERROR_WANT_WRITE: return IoState::want_write;
            case SSL_ERROR_ZERO_RETURN: return IoState::eof;
            case SSL_ERROR_SYSCALL:
                if (errno == 0) return IoState::eof;
                fault = io_fault(errno);
                return IoState::failed;
            default:
                fault = make_fault(WsFault::Kind::tls, take_ssl_errors());
                return IoState::failed;
        }
    }

    // What a write that did not finish means: the end of the stream, its
    // fault, or a wait until the socket can go on, at most until `deadline`.
    WsResult<void> wait_to_go_on(IoState state, const WsFault& fault, WsClock::time_point deadline) {
        switch (state) {
            case IoState::done: return {};
            case IoState::eof: return unexpected(closed_fault());
            case IoState::failed: return unexpected(fault);
            case IoState::want_read:
            case IoState::want_write: break;
        }
        return wait_for_socket(state, deadline);
    }

    // Waits until the socket is ready for what `want` (want_read or
    // want_write) asks; a deadline that passes first is a timeout.
    WsResult<void> wait_for_socket(IoState want, WsClock::time_point deadline) {
        auto ready = wait_fd(fd.get(), want == IoState::want_read ? POLLIN : POLLOUT, deadline, connect_cancel);
        if (!ready) return unexpected(ready.error());
        if (!*ready) return unexpected(timeout_fault());
        return {};
    }

    enum class ReadEnd { enough, nothing_yet, eof };

    // Reads into `buffer` a piece at a time, handing each piece to `take`,
    // until `enough` (asked first, then after every piece) says so or the
    // peer ends the stream. Without a deadline it never waits: `nothing_yet`
    // when the socket has no more for now; with one it waits for the socket
    // until then.
    template <class Enough, class Take>
    WsResult<ReadEnd> read_until(Enough enough, Take take, std::span<char> buffer,
                                 std::optional<WsClock::time_point> deadline) {
        while (!enough()) {
            std::size_t got = 0;
            WsFault fault;
            IoState state = read_some(buffer.data(), buffer.size(), got, fault);
            read_wants_write = state == IoState::want_write;
            switch (state) {
                case IoState::done: take(std::string_view(buffer.data(), got)); break;
                case IoState::eof: return ReadEnd::eof;
                case IoState::failed: return unexpected(fault);
                case IoState::want_read:
                case IoState::want_write:
                    if (!deadline) return ReadEnd::nothing_yet;
                    if (auto waited = wait_for_socket(state, *deadline); !waited)
                        return unexpected(waited.error());
                    break;
            }
        }
        return ReadEnd::enough;
    }

    // Writes queued frames until the socket takes no more, without waiting.
    IoState flush_some(WsFault& fault) {
        write_wants_read = false;
        while (!outbox.empty()) {
            std::string_view rest = std::string_view(outbox.front().bytes).substr(front_written);
            std::size_t sent = 0;
            IoState state = write_some(rest.data(), rest.size(), sent, fault);
            if (state != IoState::done) {
                if (ssl) front_begun = true;
                write_wants_read = state == IoState::want_read;
                return state;
            }
            front_written += sent;
            front_begun = true;
            if (front_written == outbox.front().bytes.size()) {
                outbox.pop_front();
                front_written = 0;
                front_begun = false;
            }
        }
        return IoState::done;
    }

    // Writes queued frames as far as the socket takes them at once.
    WsResult<void> flush_without_waiting() {
        WsFault fault;
        IoState state = flush_some(fault);
        if (state == IoState::failed) return unexpected(fault);
        if (state == IoState::eof) return unexpected(closed_fault());
        return {};
    }

    // Writes every queued frame, waiting for the socket until `deadline`.
    WsResult<void> flush_until(WsClock::time_point deadline) {
        while (true) {
            WsFault fault;
            IoState state = flush_some(fault);
            if (state == IoState::done) return {};
            if (auto waited = wait_to_go_on(state, fault, deadline); !waited) return waited;
        }
    }

    void queue_frame(WsOpcode opcode, std::string_view payload) {
        outbox.push_back({encode_client_frame(opcode, payload, new_frame_mask()), opcode == WsOpcode::pong});
    }

    // The opening request leaves through the same queue as the frames.
    void queue_request(const WsRequest& request) { outbox.push_back({serialize_ws_request(request), false}); }

    // True when the last queued frame has not begun to leave.
    bool back_untouched() const { return outbox.size() > 1 || (outbox.size() == 1 && !front_begun); }

    // A peer may send pings faster than it reads our answers; only the
    // latest unanswered ping gets a pong (RFC 6455, 5.5.3), so the queue
    // stays small whatever it sends.
    void queue_pong(std::string_view payload) {
        if (back_untouched() && outbox.back().pong) outbox.pop_back();
        queue_frame(WsOpcode::pong, payload);
    }

    WsResult<void> tls_handshake(const WsRequest& request, const WsConnectOptions& options,
                                 WsClock::time_point deadline) {
        SSL_CTX* ctx = nullptr;
        if (options.tls) {
            ctx = options.tls->impl().ctx.get();
        } else {
            auto own = new_tls_context(options.extra_ca_file);
            if (!own) return unexpected(make_fault(WsFault::Kind::tls, own.error()));
            own_ctx = std::move(*own);
            ctx = own_ctx.get();
        }
        ssl.reset(SSL_new(ctx));
        if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1)
            return unexpected(make_fault(WsFault::Kind::tls, take_ssl_errors()));
        SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (is_ip_literal(request.host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), request.host.c_str()) != 1)
                return unexpected(make_fault(WsFault::Kind::tls, take_ssl_errors()));
        } else {
            if (SSL_set_tlsext_host_name(ssl.get(), request.host.c_str()) != 1 ||
                SSL_set1_host(ssl.get(), request.host.c_str()) != 1)
                return unexpected(make_fault(WsFault::Kind::tls, take_ssl_errors()));
        }
        while (true) {
            int rc;
            int error;
            {
                SigpipeBlock block;
                ERR_clear_error();
                rc = SSL_connect(ssl.get());
                error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), rc);
            }
            if (rc == 1) return {};
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                auto waited = wait_for_socket(
                    error == SSL_ERROR_WANT_READ ? IoState::want_read : IoState::want_write, deadline);
                if (!waited) return waited;
                continue;
            }
            long verify = SSL_get_verify_result(ssl.get());
            if (verify != X509_V_OK) {
                ERR_clear_error();
                return unexpected(make_fault(WsFault::Kind::tls,
                                             std::string("证书验证失败：") +
                                                 X509_verify_cert_error_string(verify)));
            }
            if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
                int saved = errno;
                ERR_clear_error();
                if (error == SSL_ERROR_SYSCALL && saved != 0) return unexpected(io_fault(saved));
                return unexpected(make_fault(WsFault::Kind::closed, "连接在 TLS 握手时被关闭"));
            }
            return unexpected(make_fault(WsFault::Kind::tls, take_ssl_errors()));
        }
    }

    // Reads the answer to the upgrade request; leftover bytes are frames.
    WsResult<void> read_handshake_answer(const WsRequest& request, WsClock::time_point deadline) {
        std::string received;
        std::optional<HttpResponseHead> head;
        std::size_t body_start = 0;
        bool eof = false;
        WsResult<void> answer;
        // Whether what has come so far settles the handshake, and how.
        auto settled = [&]() -> bool {
            if (!head) {
                auto end = find_head_end(received);
                if (!end) {
                    if (received.size() > kMaxResponseHead) {
                        answer = unexpected(make_fault(WsFault::Kind::protocol, "服务端的握手回应太长"));
                        return true;
                    }
                    if (eof) {
                        answer = unexpected(closed_fault());
                        return true;
                    }
                    return false;
                }
                auto parsed = parse_response_head(std::string_view(received).substr(0, *end));
                if (!parsed) {
                    answer = unexpected(make_fault(WsFault::Kind::protocol, parsed.error()));
                    return true;
                }
                head = std::move(*parsed);
                body_start = *end;
                if (head->status == 101) {
                    auto checked = check_upgrade_response(*head, request.key);
                    if (!checked) {
                        answer = unexpected(make_fault(WsFault::Kind::protocol, checked.error()));
                        return true;
                    }
                    reader.feed(std::string_view(received).substr(body_start));
                    answer = {};
                    return true;
                }
            }
            auto body = rejection_body(*head, std::string_view(received).substr(body_start), eof);
            if (!body) return false;
            WsFault fault = make_fault(WsFault::Kind::http_status,
                                       "服务端拒绝了握手（" + std::to_string(head->status) + "）");
            fault.status = head->status;
            fault.body = std::move(*body);
            answer = unexpected(std::move(fault));
            return true;
        };
        auto take = [&](std::string_view bytes) { received.append(bytes); };
        char buffer[16384];
        while (true) {
            auto read = read_until(settled, take, buffer, deadline);
            if (read && *read == ReadEnd::enough) return answer;
            // A refusal whose body never ends is still a refusal.
            bool refusal_timed_out = !read && read.error().kind == WsFault::Kind::timeout && head;
            if (!read && !refusal_timed_out) return unexpected(read.error());
            eof = true;
        }
    }

    void drain_and_shutdown() {
        if (fd.get() < 0) return;
        // Unread input would turn the close into a reset, which can destroy
        // the close frame just sent before the peer reads it.
        char buffer[4096];
        for (int i = 0; i < 256; ++i) {
            std::size_t got = 0;
            WsFault ignored;
            if (read_some(buffer, sizeof buffer, got, ignored) != IoState::done) break;
        }
        if (ssl) {
            SigpipeBlock block;
            ERR_clear_error();
            SSL_shutdown(ssl.get());
            ERR_clear_error();
        }
        ::shutdown(fd.get(), SHUT_RDWR);
        ssl.reset();
        fd.reset();
    }
};

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&&) noexcept = default;
WsConnection::~WsConnection() {
    if (impl_) impl_->drain_and_shutdown();
}

WsResult<WsConnection> WsConnection::connect(const WsRequest& request,
                                             const WsConnectOptions& options) {
    const auto deadline = WsClock::now() + options.timeout;
    auto impl = std::make_unique<Impl>();
    impl->connect_cancel = options.cancel;
    auto tcp = connect_tcp(request, options, deadline);
    if (!tcp) return unexpected(tcp.error());
    impl->fd = std::move(*tcp);
    if (request.secure) {
        auto tls = impl->tls_handshake(request, options, deadline);
        if (!tls) return unexpected(tls.error());
    }
    impl->queue_request(request);
    auto written = impl->flush_until(deadline);
    if (!written) return unexpected(written.error());
    auto answer = impl->read_handshake_answer(request, deadline);
    if (!answer) return unexpected(answer.error());
    impl->connect_cancel = nullptr;
    impl->maybe_more = impl->reader.has_pending_bytes();
    return WsConnection(std::move(impl));
}

int WsConnection::fd() const { return impl_->fd.get(); }

short WsConnection::poll_events() const {
    const Impl& c = *impl_;
    bool want_out = c.read_wants_write || (!c.outbox.empty() && !c.write_wants_read);
    return static_cast<short>(POLLIN | (want_out ? POLLOUT : 0));
}

bool WsConnection::has_buffered() const { return impl_->maybe_more && !impl_->closed; }

WsResult<std::optional<WsMessage>> WsConnection::receive() {
    Impl& c = *impl_;
    if (c.closed) return unexpected(closed_fault());
    if (!c.outbox.empty()) {
        if (auto flushed = c.flush_without_waiting(); !flushed) return unexpected(flushed.error());
    }
    Result<std::optional<WsMessage>> next;
    auto whole = [&] {
        next = c.reader.next();
        return !next || next->has_value();
    };
    auto take = [&](std::string_view bytes) { c.reader.feed(bytes); };
    char buffer[65536];
    auto read = c.read_until(whole, take, buffer, std::nullopt);
    if (!read) {
        c.maybe_more = false;
        return unexpected(read.error());
    }
    switch (*read) {
        case Impl::ReadEnd::enough: break;
        case Impl::ReadEnd::nothing_yet: c.maybe_more = false; return std::optional<WsMessage>{};
        case Impl::ReadEnd::eof: c.closed = true; c.maybe_more = false; return unexpected(closed_fault());
    }
    if (!next) {
        c.maybe_more = false;
        return unexpected(make_fault(WsFault::Kind::protocol, next.error()));
    }
    c.maybe_more = true;
    WsMessage& message = **next;
    if (message.kind == WsMessage::Kind::ping) {
        // The pong leaves when the socket takes it; waiting for a
        // peer that does not read would hold up the caller's own deadlines.
        c.queue_pong(message.payload);
        if (auto flushed = c.flush_without_waiting(); !flushed) return unexpected(flushed.error());
    } else if (message.kind == WsMessage::Kind::close) {
        // Answer with the same code, if the socket takes it right now.
        std::string echo = message.close_code ? close_frame_payload(*message.close_code, "")
                                              : std::string();
        c.queue_frame(WsOpcode::close, echo);
        WsFault ignored;
        (void)c.flush_some(ignored);
        c.closed = true;
        c.drain_and_shutdown();
    }
    return std::move(*next);
}

WsResult<void> WsConnection::send(WsOpcode opcode, std::string_view payload,
                                  WsClock::time_point deadline) {
    Impl& c = *impl_;
    if (c.closed || c.fd.get() < 0) return unexpected(closed_fault());
    c.queue_frame(opcode, payload);
    auto sent = c.flush_until(deadline);
    // A frame that never began to leave is withdrawn, so a failed send does
    // not go out later; one partly written must be finished first.
    if (!sent && c.back_untouched()) c.outbox.pop_back();
    return sent;
}

void WsConnection::close() {
    Impl& c = *impl_;
    if (c.closed) return;
    c.closed = true;
    if (c.fd.get() < 0) return;
    c.queue_frame(WsOpcode::close, close_frame_payload(1000, ""));
    auto ignored = c.flush_until(WsClock::now() + 1s);
    (void)ignored;
    c.drain_and_shutdown();
}

void release_thread_crypto_state() { OPENSSL_thread_stop(); }

}  // namespace vornask
