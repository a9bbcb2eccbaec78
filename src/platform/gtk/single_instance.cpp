#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vornask {

namespace {

std::string errno_text() { return std::strerror(errno); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until `fd` is ready for `events`, at most `ms`.
bool wait_fd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

Result<std::string> user_runtime_dir() {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    if (env && env[0] == '/') return std::string(env);
    std::string dir = "/tmp/com.zorvik.win-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + dir + ": " + errno_text());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail("cannot read " + dir + ": " + errno_text());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return fail(dir + " belongs to someone else or is open to others");
    return dir;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    std::swap(role_, other.role_);
    std::swap(lock_fd_, other.lock_fd_);
    std::swap(listen_fd_, other.listen_fd_);
    return *this;
}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<SingleInstance> SingleInstance::acquire(const std::string& dir, const std::string& app_id) {
    const std::string lock_path = dir + "/" + app_id + ".lock";
    const std::string socket_path = dir + "/" + app_id + ".sock";
    sockaddr_un addr{};
    if (!fill_address(socket_path, addr)) return fail("socket path too long: " + socket_path);

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return fail("cannot open " + lock_path + ": " + errno_text());

    SingleInstance guard;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        // The lock is ours: a socket file left by a copy that died is stale.
        ::unlink(socket_path.c_str());
        Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (sock.get() < 0) return fail("cannot create a socket: " + errno_text());
        mode_t old_mask = ::umask(077);
        int bound = ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::umask(old_mask);
        if (bound != 0) return fail("cannot bind " + socket_path + ": " + errno_text());
        if (::listen(sock.get(), 8) != 0) return fail("cannot listen on " + socket_path + ": " + errno_text());
        guard.role_ = Role::primary;
        guard.lock_fd_ = lock.release();
        guard.listen_fd_ = sock.release();
        return guard;
    }
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + errno_text());

    // Another copy runs. It may still be starting, so its socket may not be
    // listening yet: try for a few seconds, then leave it be.
    guard.role_ = Role::secondary;
    for (int attempt = 0; attempt < 50; ++attempt) {
        Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return fail("cannot create a socket: " + errno_text());
        if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            static const char request[] = "show\n";
            if (::send(sock.get(), request, sizeof request - 1, MSG_NOSIGNAL) > 0 &&
                wait_fd(sock.get(), POLLIN, 3000)) {
                char reply[8];
                (void)!::recv(sock.get(), reply, sizeof reply, 0);
            }
            return guard;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return guard;
}

bool SingleInstance::accept_request() {
    Fd conn(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) return false;
    // Only this user's own launches may bring the window forward.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
        return false;
    // The request's content does not matter; a short wait keeps a silent
    // peer from stalling the caller's loop.
    if (wait_fd(conn.get(), POLLIN, 500)) {
        char buf[64];
        (void)!::recv(conn.get(), buf, sizeof buf, MSG_DONTWAIT);
    }
    static const char reply[] = "ok\n";
    (void)!::send(conn.get(), reply, sizeof reply - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

}  // namespace vornask
