// The desktop's windows as X11Windows reads them, on a private X server with
// no window manager: the test's own connection makes the windows and, where
// a test needs one, answers as the window manager would.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/x11/windows/window_queries.h"
// After GoogleTest: Xlib's macros spoil its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>

namespace vornask {
namespace {

using namespace std::chrono_literals;

class WindowQueries : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr) << "no X display";
        root_ = DefaultRootWindow(dpy_);
        auto windows = X11Windows::open();
        ASSERT_TRUE(windows.has_value()) << windows.error();
        windows_ = std::move(*windows);
    }

    void TearDown() override {
        windows_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }

    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

    Window make_window() {
        Window window = XCreateSimpleWindow(dpy_, root_, 0, 0, 100, 100, 0, 0, 0);
        XSync(dpy_, False);
        return window;
    }

    void set_longs(Window window, const char* property, Atom type, const std::vector<long>& items) {
        XChangeProperty(dpy_, window, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()),
                        static_cast<int>(items.size()));
        XSync(dpy_, False);
    }

    // Says the window runs on this machine, as EWMH asks beside _NET_WM_PID.
    void set_client_machine(Window window) {
        char name[HOST_NAME_MAX + 1] = {};
        ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
        XTextProperty property{};
        property.value = reinterpret_cast<unsigned char*>(name);
        property.encoding = XA_STRING;
        property.format = 8;
        property.nitems = strlen(name);
        XSetWMClientMachine(dpy_, window, &property);
        XSync(dpy_, False);
    }

    // Waits for a _NET_ACTIVE_WINDOW request about `window` sent to the
    // root, as a window manager gets it; false when none came (a safety
    // limit, not the verdict's measure).
    bool activation_requested(Window window) {
        const Atom active = atom("_NET_ACTIVE_WINDOW");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == active &&
                    event.xclient.window == window)
                    return true;
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

    Display* dpy_ = nullptr;
    Window root_ = None;
    std::unique_ptr<X11Windows> windows_;
};

// A Flatpak program publishes its pid inside the sandbox, 2 as a rule, which
// out here is a kernel thread of root; the server knows the real process.
TEST_F(WindowQueries, AWindowsProcessIsTheServersRecordOfItsClientNotWhatItPublishes) {
    const auto own = static_cast<std::uint32_t>(getpid());
    Window window = make_window();
    set_client_machine(window);
    set_longs(window, "_NET_WM_PID", XA_CARDINAL, {2});
    EXPECT_EQ(windows_->window_pid(window), own);

    // The window list, which names the programs on the rules page, alike.
    set_longs(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {static_cast<long>(window)});
    auto listed = windows_->top_level_windows();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, window);
    EXPECT_EQ(listed[0].pid, own);
    XDeleteProperty(dpy_, root_, atom("_NET_CLIENT_LIST_STACKING"));
    XDestroyWindow(dpy_, window);
    XSync(dpy_, False);
}

// Another process that connects to the server until one of its connections
// has the client slot `base` names (the server gives a new client the lowest
// free slot, so it gets there), and holds it until it goes.
class SlotTaker {
public:
    explicit SlotTaker(XID base) {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            char got = '0';
            for (int i = 0; i < 64 && got == '0'; ++i) {
                Display* dpy = XOpenDisplay(nullptr);
                if (!dpy) break;
                if (dpy->resource_base == base) got = '1';
            }
            (void)!write(ready[1], &got, 1);
            char end;
            (void)!read(hold[0], &end, 1);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char got = '0';
        holds_ = pid_ > 0 && read(ready[0], &got, 1) == 1 && got == '1';
        close(ready[0]);
    }
    ~SlotTaker() {
        if (hold_ >= 0) close(hold_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool holds() const { return holds_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool holds_ = false;
};

// The server tells whose a window is by the client slot its id names, and a
// program that connects takes the slot of one that has quit. A window that is
// gone (one the window manager still names active, a moment after its
// program quit) belongs to no process, least of all to that newcomer.
TEST_F(WindowQueries, AWindowThatIsGoneBelongsToNoProcessEvenWhenAnotherProgramHasItsSlot) {
    Display* maker = XOpenDisplay(nullptr);
    ASSERT_NE(maker, nullptr);
    const XID base = maker->resource_base;
    Window window = XCreateSimpleWindow(maker, root_, 0, 0, 100, 100, 0, 0, 0);
    XSync(maker, False);
    EXPECT_EQ(windows_->window_pid(window), static_cast<std::uint32_t>(getpid()));
    XCloseDisplay(maker);
    // Gone once the server has seen its client leave.
    auto ignore = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (XWindowAttributes attributes; XGetWindowAttributes(dpy_, window, &attributes);)
        std::this_thread::sleep_for(1ms);
    XSetErrorHandler(ignore);

    SlotTaker newcomer(base);
    ASSERT_TRUE(newcomer.holds()) << "no connection of the other process got the slot";
    EXPECT_EQ(windows_->window_pid(window), 0u) << "put down to process " << newcomer.pid();
    set_longs(root_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {static_cast<long>(window)});
    auto listed = windows_->top_level_windows();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, 0u);
    XDeleteProperty(dpy_, root_, atom("_NET_CLIENT_LIST_STACKING"));
    XSync(dpy_, False);
}

// Waiting for the window manager to bring a window forward must not hold up
// the other questions, such as where the HUD goes.
TEST_F(WindowQueries, OtherQuestionsAreAnsweredWhileAFocusWaitsForTheWindowManager) {
    Window target = make_window();
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    std::atomic<bool> focused{false};
    std::jthread focusing([&] { focused = windows_->focus(target, 20s); });
    ASSERT_TRUE(activation_requested(target));

    // The window manager has not answered: the focus is waiting.
    EXPECT_TRUE(windows_->focused_work_area().has_value());
    EXPECT_EQ(windows_->active_window(), 0u);

    // Only now does the window manager make the window active; a focus that
    // kept the others waiting has run out of time by then.
    set_longs(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(target)});
    focusing.join();
    EXPECT_TRUE(focused);
    XDeleteProperty(dpy_, root_, atom("_NET_ACTIVE_WINDOW"));
    XDestroyWindow(dpy_, target);
    XSync(dpy_, False);
}

// The desktop numbers come from properties any client may write.
TEST_F(WindowQueries, TheWorkAreaOfADesktopNumberWithoutOneIsTheWholeMonitor) {
    const int width = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int height = DisplayHeight(dpy_, DefaultScreen(dpy_));
    set_longs(root_, "_NET_WORKAREA", XA_CARDINAL, {0, 30, width, height - 30});
    set_longs(root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL, {0});
    EXPECT_EQ(windows_->focused_work_area(), (ScreenRect{0, 30, width, height - 30}));
    for (long desktop : {1L, 0xFFFFFFFFL, 0x40000000L}) {
        SCOPED_TRACE(desktop);
        set_longs(root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL, {desktop});
        EXPECT_EQ(windows_->focused_work_area(), (ScreenRect{0, 0, width, height}));
    }
    XDeleteProperty(dpy_, root_, atom("_NET_WORKAREA"));
    XDeleteProperty(dpy_, root_, atom("_NET_CURRENT_DESKTOP"));
    XSync(dpy_, False);
}

}  // namespace
}  // namespace vornask
