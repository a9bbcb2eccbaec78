#include "desktop_clients.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/x11/base/x_connection.h"
#include "support/file_text.h"
#include "support/window_manager_round_trip.h"

extern char** environ;

namespace vornask {

namespace {

constexpr int kStartAttempts = 3;
// How long a program may take to show its window: a stop for a start that
// hangs. The longest start beside the whole suite and two full builds (a load
// of 42-60 on 8 cores) took 6.1 s, 7.8 s beside a build alone.
constexpr auto kWindowLimit = std::chrono::seconds(120);
// What a failure message quotes of a program's output.
constexpr std::size_t kOutputQuoted = 3000;

std::string clients_dir() {
    const char* source = std::getenv("VORNASK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/platform/x11/insertion/clients/";
}

// Reads raw input without echo, a line break arriving as "\n" whichever of
// CR or LF the terminal sends for it, and appends it to the file. Signal
// keys are read as bytes too, so a Ctrl+C shows in the file instead of
// ending the reader. A terminal that says which window is its own ($WINDOWID,
// xterm's) has it written down first.
std::string terminal_reader(const std::string& out) {
    return "[ -z $WINDOWID ] || printf %s $WINDOWID > '" + out + ".window'; " +
           "stty -icanon -echo -isig icrnl min 1; exec cat > '" + out + "'";
}

// The test's own connection to the desktop, for the whole run.
struct Desktop {
    Display* dpy = nullptr;
    Window root = None;
    Atom client_list = None, wm_state = None, wm_pid = None, active = None;

    Desktop() {
        auto opened = open_x_display(nullptr);
        if (!opened) {
            std::fprintf(stderr, "the test cannot reach the X server: %s\n", opened.error().c_str());
            std::abort();
        }
        dpy = opened->release();
        trap_x_errors_of(dpy);
        root = DefaultRootWindow(dpy);
        client_list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
        wm_state = XInternAtom(dpy, "WM_STATE", False);
        wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
        active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    }

    // A property's 32-bit items; none when it is missing or the window gone.
    std::vector<long> longs(Window window, Atom property, Atom type) {
        std::vector<long> items;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, window, property, 0, 1024, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
            items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        take_x_error(dpy);
        return items;
    }

    // ICCCM: the window manager puts WM_STATE on each window it manages.
    std::optional<long> state_of(Window window) {
        auto state = longs(window, wm_state, wm_state);
        if (state.empty()) return std::nullopt;
        return state[0];
    }

    // Whether `inner` is `top` or lies inside it.
    bool within(Window inner, Window top) {
        for (Window at = inner; at != None && at != root;) {
            if (at == top) return true;
            Window root_return = None, parent = None, *children = nullptr;
            unsigned count = 0;
            const bool known = XQueryTree(dpy, at, &root_return, &parent, &children, &count) != 0;
            if (children) XFree(children);
            take_x_error(dpy);
            if (!known) return false;
            at = parent;
        }
        return false;
    }

    // The managed, shown window that `named` is or lies in, or (without a
    // name) the one published as `pid`'s. The list may still hold a window
    // that is gone; such a window has no readable properties and is passed.
    std::uint64_t managed_window(Window named, pid_t pid) {
        for (long id : longs(root, client_list, XA_WINDOW)) {
            auto window = static_cast<Window>(id);
            if (state_of(window) != NormalState) continue;
            const bool ours = named != None ? within(named, window)
                                            : longs(window, wm_pid, XA_CARDINAL) == std::vector<long>{pid};
            if (ours) return window;
        }
        return 0;
    }
};

Desktop& desktop() {
    static Desktop* shared = new Desktop();  // lives to the end, as the server does
    return *shared;
}

std::string tail_of(const std::string& text) {
    return text.size() <= kOutputQuoted ? text : "…" + text.substr(text.size() - kOutputQuoted);
}

}  // namespace

const char* kind_name(DesktopClient::Kind kind) {
    switch (kind) {
    case DesktopClient::Kind::gtk_view:
        return "gtk";
    case DesktopClient::Kind::tk_text:
        return "tk";
    case DesktopClient::Kind::xterm:
        return "xterm";
    case DesktopClient::Kind::lxterminal:
        return "lxterminal";
    case DesktopClient::Kind::terminator:
        return "terminator";
    case DesktopClient::Kind::gtk_picture:
        return "gtk-picture";
    }
    return "?";
}

DesktopClient::DesktopClient(Kind kind, const std::string& folder, const std::string& selected)
    : name_(kind_name(kind)) {
    static int serial = 0;
    out_ = folder + "/" + name_ + "-" + std::to_string(++serial) + ".out";
    std::vector<std::string> args;
    switch (kind) {
    case Kind::gtk_view:
        args = {"/usr/bin/python3", clients_dir() + "gtk_text_view.py", out_};
        if (!selected.empty()) args.push_back(selected);
        break;
    case Kind::tk_text:
        args = {"/usr/bin/python3", clients_dir() + "tk_text.py", out_};
        break;
    case Kind::xterm:
        args = {"xterm", "-e", "sh", "-c", terminal_reader(out_)};
        break;
    case Kind::lxterminal:
        args = {"lxterminal", "--no-remote", "-e", "sh -c \"" + terminal_reader(out_) + "\""};
        names_window_ = false;
        break;
    case Kind::terminator:
        // A terminal in Python: its process is the interpreter's.
        args = {"/usr/bin/python3", clients_dir() + "terminator.py", "--no-dbus", "-x", "sh", "-c",
                terminal_reader(out_)};
        names_window_ = false;
        break;
    case Kind::gtk_picture:
        break;  // started by the constructor that says which picture
    }
    start_up(args);
}

DesktopClient::DesktopClient(const std::string& folder, const Picture& picture)
    : name_(kind_name(Kind::gtk_picture)) {
    static int serial = 0;
    out_ = folder + "/" + name_ + "-" + std::to_string(++serial) + ".out";
    start_up({"/usr/bin/python3", clients_dir() + "gtk_picture.py", out_, std::to_string(picture.width),
              std::to_string(picture.height), std::to_string(picture.grain)});
}

void DesktopClient::start_up(const std::vector<std::string>& args) {
    for (int attempt = 1; attempt <= kStartAttempts && !up(); ++attempt)
        if (!start(args, attempt)) break;
}

// One start: true when the window came up or the program ended first (worth
// another start), false when it could not be started or hung.
bool DesktopClient::start(const std::vector<std::string>& args, int attempt) {
    const std::string output = out_ + ".log" + std::to_string(attempt);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        trouble_ += name_ + " could not be started (error " + std::to_string(spawned) + ")";
        return false;
    }
    int status = 0;
    bool ended = false;
    wait_until(
        [&] {
            window_ = managed_window();
            if (window_ != 0) return true;
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            return ended;
        },
        kWindowLimit);
    if (window_ != 0) return true;
    trouble_ += "\n" + name_ + " start " + std::to_string(attempt) + ": ";
    if (ended) {
        pid_ = -1;
        trouble_ += WIFEXITED(status) ? "ended with " + std::to_string(WEXITSTATUS(status))
                                      : "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        stop();
        trouble_ += "no window after " + std::to_string(kWindowLimit.count()) + " s";
    }
    trouble_ += " before its window appeared; it printed:\n" + tail_of(read_file_text(output));
    return ended;
}

std::uint64_t DesktopClient::managed_window() const {
    if (!names_window_) return desktop().managed_window(None, pid_);
    // Named before the window shows; until then there is none to find.
    const auto id = static_cast<Window>(std::strtoul(read_file_text(out_ + ".window").c_str(), nullptr, 0));
    return id == None ? 0 : desktop().managed_window(id, pid_);
}

DesktopClient::~DesktopClient() { stop(); }

void DesktopClient::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool DesktopClient::started() const { return access(out_.c_str(), F_OK) == 0; }

std::string DesktopClient::contents() const { return read_file_text(out_); }

std::uint64_t active_window() {
    Desktop& d = desktop();
    auto items = d.longs(d.root, d.active, XA_WINDOW);
    return items.empty() ? 0 : static_cast<std::uint64_t>(items[0]);
}

bool minimised(std::uint64_t window) {
    return desktop().state_of(static_cast<Window>(window)) == IconicState;
}

void request_activation(std::uint64_t window) {
    Desktop& d = desktop();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = static_cast<Window>(window);
    message.xclient.message_type = d.active;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // EWMH: asked for by a pager or task bar, as a user would
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(d.dpy, d.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    take_x_error(d.dpy);
}

bool window_manager_caught_up() {
    return window_manager_round_trip(desktop().dpy, std::chrono::seconds(60));
}

}  // namespace vornask
