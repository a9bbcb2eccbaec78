#pragma once
// What the fake servers share: a listening socket on 127.0.0.1 with a port
// of the system's choosing, a thread that accepts on it and one thread per
// connection, a stop signal every wait can watch, and the server side of TLS
// with a certificate of the test's own authority.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace vornask::fakes {

struct TlsIdentity {
    std::string cert_pem;  // the server certificate (chain), PEM
    std::string key_pem;   // its private key, PEM
};

// An OpenSSL server context that presents `identity`; throws when the PEM
// texts do not give a certificate and its key.
class ServerTls {
public:
    explicit ServerTls(const TlsIdentity& identity);
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    ssl_ctx_st* context() const { return ctx_; }

private:
    ssl_ctx_st* ctx_ = nullptr;
};

class LoopbackListener {
public:
    // The work for one accepted connection, run on a thread of its own.
    using Serve = std::function<void()>;
    // Given each accepted socket (non-blocking, close-on-exec); returns the
    // work for it, or nothing when the server is stopping: then the socket is
    // closed and accepting ends.
    using Admit = std::function<Serve(int fd)>;

    // Listens at once, so the port is known before anything connects; throws
    // when it cannot.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    void start(Admit admit);
    // Raises the stop signal, stops listening (new clients are refused), then
    // waits for every connection's thread. The caller first makes its
    // connections see the stop.
    void stop();

    std::uint16_t port() const { return port_; }
    // Readable from the first stop() on, never drained: every wait that
    // watches it wakes.
    int stop_fd() const { return wake_[0]; }
    // "http://127.0.0.1:<port>", "https" with TLS.
    std::string base_url(bool tls) const;

private:
    void accept_loop(const Admit& admit);

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched by the acceptor until it is joined
};

}  // namespace vornask::fakes
