/*
 * Settles by a file lock which process is the primary, and carries a secondary's request to it
 * over a Unix socket. acquire() takes the lock before it touches the socket file; a process that
 * finds it taken connects, sends a line and waits briefly for a reply. serve() hands the listening
 * socket to a Server, whose GLib sources accept callers, answer them and run on_request on the
 * context's loop. The SingleInstance owns both descriptors, so the Server goes before they are
 * closed.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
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
    // After this the destructor closes nothing: acquire() hands a descriptor to its guard this
    // way, while its early returns still close it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The closing NUL must fit too: with Linux's 108 bytes, a path of 107 characters passes and
    // one of 108 is refused.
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
    // A hang-up or an error also counts as ready, so true does not promise data.
    return r > 0;
}

}  // namespace

Result<std::string> user_runtime_dir() {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value counts as unset.
    if (env && env[0] == '/') return std::string(env);
    std::string dir = "/tmp/com.zorvik.win-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + dir + ": " + errno_text());
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link under this name fails the directory test
    // below.
    if (::lstat(dir.c_str(), &st) != 0) return fail("cannot read " + dir + ": " + errno_text());
    // Mode 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return fail(dir + " belongs to someone else or is open to others");
    return dir;
}

// The primary's answering of callers, event by event on a main loop: the
// listening socket and every caller are sources of their own, so a caller
// that never speaks holds up nobody.
struct SingleInstance::Server {
    // One accepted connection and its two sources; whichever fires first answers it, and drop()
    // takes down both.
    struct Caller {
        int fd = -1;
        GSource* readable = nullptr;
        GSource* silent = nullptr;
    };

    GMainContext* context = nullptr;
    // Borrowed: the SingleInstance closes it.
    int listen_fd = -1;
    std::function<void()> on_request;
    std::chrono::milliseconds silent_limit{};
    GSource* listening = nullptr;
    // A list, because each CallerRef keeps an iterator that must stay valid while other callers
    // come and go.
    std::list<Caller> callers;

    ~Server() {
        while (!callers.empty()) drop(callers.begin());
        if (listening) {
            g_source_destroy(listening);
            g_source_unref(listening);
        }
        g_main_context_unref(context);
    }

    void start() {
        listening = g_unix_fd_source_new(listen_fd, G_IO_IN);
        // The source holds a bare pointer to this Server. Moving the SingleInstance leaves that
        // pointer good, since only the unique_ptr changes hands.
        g_source_set_callback(listening, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
                                  static_cast<Server*>(self)->accept_all();
                                  return G_SOURCE_CONTINUE;
                              }),
                              this, nullptr);
        g_source_attach(listening, context);
    }

    void accept_all() {
        for (;;) {
            // The listening socket is non-blocking, so once the queue is empty this fails and ends
            // the loop instead of stalling the main loop.
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // nobody else waiting (or a failure the next call will meet)
            }
            // Only this user's own launches may bring the window forward.
            ucred peer{};
            socklen_t len = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
                ::close(fd);
                continue;
            }
            watch(fd);
        }
    }

    struct CallerRef {
        Server* server;
        std::list<Caller>::iterator caller;
    };

    void watch(int fd) {
        callers.push_front(Caller{fd});
        auto it = callers.begin();
        auto answer = +[](gpointer data) -> gboolean {
            auto* ref = static_cast<CallerRef*>(data);
            ref->server->answer(ref->caller);
            return G_SOURCE_REMOVE;
        };
        auto forget = [](gpointer data) { delete static_cast<CallerRef*>(data); };
        // G_IO_HUP is watched too, so a caller that closes without a word is answered at once, not
        // after silent_limit.
        it->readable = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(it->readable, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                                  auto* ref = static_cast<CallerRef*>(data);
                                  ref->server->answer(ref->caller);
                                  return G_SOURCE_REMOVE;
                              }),
                              new CallerRef{this, it}, forget);
        it->silent = g_timeout_source_new(static_cast<guint>(silent_limit.count()));
        g_source_set_callback(it->silent, answer, new CallerRef{this, it}, forget);
        g_source_attach(it->readable, context);
        g_source_attach(it->silent, context);
    }

    // The request's content does not matter: whatever the caller said, or
    // its silence, asks for the main window.
    void answer(std::list<Caller>::iterator caller) {
        char buf[64];
        (void)!::recv(caller->fd, buf, sizeof buf, MSG_DONTWAIT);
        static const char reply[] = "ok\n";
        (void)!::send(caller->fd, reply, sizeof reply - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Dropping destroys the source being dispatched; GLib holds its own references to it and
        // its callback data until the callback returns. The connection is closed before on_request
        // runs, however long that takes.
        drop(caller);
        if (on_request) on_request();
    }

    void drop(std::list<Caller>::iterator caller) {
        for (GSource* source : {caller->readable, caller->silent}) {
            // Both sources end before the descriptor closes, so neither can fire for an erased
            // caller or poll a reused number.
            g_source_destroy(source);
            g_source_unref(source);
        }
        ::close(caller->fd);
        callers.erase(caller);
    }
};

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      server_(std::move(other.server_)) {}

// Swapping leaves this object's former descriptors and server to `other`, whose destructor closes
// them.
SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    std::swap(role_, other.role_);
    std::swap(lock_fd_, other.lock_fd_);
    std::swap(listen_fd_, other.listen_fd_);
    std::swap(server_, other.server_);
    return *this;
}

SingleInstance::~SingleInstance() {
    // The sources stop before their socket closes, and the lock goes last, so no other copy
    // becomes primary while this one still listens. The socket file stays behind for the next
    // primary to unlink.
    server_.reset();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<SingleInstance> SingleInstance::acquire(const std::string& dir, const std::string& app_id) {
    const std::string lock_path = dir + "/" + app_id + ".lock";
    const std::string socket_path = dir + "/" + app_id + ".sock";
    sockaddr_un addr{};
    if (!fill_address(socket_path, addr)) return fail("socket path too long: " + socket_path);

    // O_CLOEXEC matters to the lock: flock lasts while any inherited copy of the descriptor is
    // open, so a child program could otherwise hold it after this process ended.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) return fail("cannot open " + lock_path + ": " + errno_text());

    SingleInstance guard;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        // The lock is ours: a socket file left by a copy that died is stale.
        ::unlink(socket_path.c_str());
        Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (sock.get() < 0) return fail("cannot create a socket: " + errno_text());
        // bind() creates the socket file under the umask, so 077 keeps group and others out. The
        // umask belongs to the whole process, hence the prompt restore.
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
    // Only EWOULDBLOCK means that another holds the lock; other errors must not pass for a running
    // copy.
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + errno_text());

    // Another copy runs. It may still be starting, so its socket may not be
    // listening yet: try for a few seconds, then leave it be.
    guard.role_ = Role::secondary;
    // 50 tries with 100 ms after each failed one make about 5 seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return fail("cannot create a socket: " + errno_text());
        if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            static const char request[] = "show\n";
            // Once connected there is no second try, even if the reply takes longer than 3
            // seconds.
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

void SingleInstance::serve(GMainContext* context, std::function<void()> on_request,
                           std::chrono::milliseconds silent_limit) {
    // A secondary has no listening socket, so for it this does nothing.
    if (listen_fd_ < 0) return;
    server_ = std::make_unique<Server>();
    // ~Server gives this reference back.
    server_->context = g_main_context_ref(context ? context : g_main_context_default());
    server_->listen_fd = listen_fd_;
    server_->on_request = std::move(on_request);
    server_->silent_limit = silent_limit;
    server_->start();
}

}  // namespace vornask
