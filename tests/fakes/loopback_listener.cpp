/*
 * Listens on a loopback port for the fake servers and prepares their TLS context. The constructor
 * binds and listens, so the port is fixed before start() launches the acceptor thread. That thread
 * hands each accepted socket to the Admit callback and runs the returned work on a new thread kept
 * in workers_. stop() writes to the wake pipe, joins the acceptor, closes the listening socket and
 * then joins the workers; this order keeps the descriptor and the worker list free of races.
 */
#include "fakes/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vornask::fakes {

ServerTls::ServerTls(const TlsIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
    BIO* cert_bio = BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    // The certificate goes in before the key because OpenSSL then checks that the two belong
    // together.
    bool ok = ctx_ && cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    // The context holds its own references, so these are released on success and failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!ok) {
        // A throwing constructor never reaches the destructor, so the context is freed here.
        SSL_CTX_free(ctx_);
        throw std::runtime_error("fake server: unusable TLS identity");
    }
}

ServerTls::~ServerTls() { SSL_CTX_free(ctx_); }

LoopbackListener::LoopbackListener() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("fake server: no pipe");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (listen_fd_ >= 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() below writes the chosen port back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        throw std::runtime_error("fake server: cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void LoopbackListener::start(Admit admit) {
    acceptor_ = std::thread([this, admit = std::move(admit)] { accept_loop(admit); });
}

void LoopbackListener::stop() {
    // The byte is never read, so the pipe stays readable. A repeated stop() finds the thread
    // joined, the descriptor at -1 and no workers.
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    if (acceptor_.joinable()) acceptor_.join();
    // From here on a client is refused, as by a server that is not running.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    // The acceptor is gone, so nothing adds to the workers any more.
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

std::string LoopbackListener::base_url(bool tls) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackListener::accept_loop(const Admit& admit) {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accepting, so a client still queued when the stop arrives gets no worker.
        if (fds[1].revents) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        Serve serve = admit(fd);
        if (!serve) {
            ::close(fd);
            return;
        }
        // Finished threads stay in the list until stop() joins them.
        workers_.emplace_back(std::move(serve));
    }
}

}  // namespace vornask::fakes
