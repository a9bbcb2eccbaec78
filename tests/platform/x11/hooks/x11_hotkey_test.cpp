// Drives the real X11 hooks on a private Xvfb display with xdotool: a test
// window stands in for the focused application and records what reaches it,
// the sink records what the hooks report.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hotkey/hook_engine.h"
#include "platform/x11/hooks/x11_keyboard_hook.h"
#include "platform/x11/hooks/x11_physical_keys.h"
#include "support/log_capture.h"
#include "support/tool_run.h"

// Last: the X headers define macros (None, Bool) that clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace vornask {
namespace {

using namespace std::chrono_literals;

// How long events may take to come: a stop for a run that hangs, never the
// verdict.
const std::chrono::seconds kPatience{60};
constexpr int kCoreKeyboard = 3;  // the server's first master keyboard

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto run = run_tool(args);
    ASSERT_TRUE(run.ok()) << run.failure();
}

// Calls `open` until what it returns holds a connection: Xvfb now and then
// refuses a connection made right after many others, for longer the busier
// the machine. Gives up after kPatience.
template <typename Open>
auto keep_trying(Open open) {
    auto opened = open();
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!opened && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        opened = open();
    }
    return opened;
}

// A new connection to the test display; nullptr when none could be had.
Display* open_display() {
    return keep_trying([] { return XOpenDisplay(nullptr); });
}

// One physical key by its keysym's keycode. xdotool cannot press a lone
// modifier: it adds the first key of that modifier's group (Alt_L for
// Alt_R), so lone modifiers go through XTest directly, as a keyboard would.
void physical_key(const char* keysym, bool press) {
    Display* dpy = open_display();
    ASSERT_NE(dpy, nullptr);
    KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysym));
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// What the application window received: "+Alt_R" for a press, "-c" for a
// release, with " ctrl"/" alt" appended when those modifiers were in effect.
class TestWindow {
public:
    TestWindow() {
        dpy_ = open_display();
        if (!dpy_) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(dpy_, window_, KeyPressMask | KeyReleaseMask | ButtonPressMask | StructureNotifyMask);
        XMapWindow(dpy_, window_);
        XEvent event;
        do XNextEvent(dpy_, &event);
        while (event.type != MapNotify);
        XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        XWarpPointer(dpy_, None, window_, 0, 0, 0, 0, 200, 150);
        XSync(dpy_, False);
    }
    ~TestWindow() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

    // Every event up to the release of the sentinel key F12, which is left out.
    std::vector<std::string> until_sentinel() {
        std::vector<std::string> seen;
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(dpy_) == 0) {
                pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
                poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(dpy_, &event);
            if (event.type == ButtonPress) {
                seen.push_back("+button" + std::to_string(event.xbutton.button) + mods(event.xbutton.state));
                continue;
            }
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(sym);
            std::string text = name ? name : "?";
            if (text == "F12") {
                if (event.type == KeyRelease) return seen;
                continue;
            }
            seen.push_back((event.type == KeyPress ? "+" : "-") + text + mods(event.xkey.state));
        }
        ADD_FAILURE() << "the sentinel key never reached the window";
        return seen;
    }

private:
    static std::string mods(unsigned state) {
        std::string out;
        if (state & ControlMask) out += " ctrl";
        if (state & Mod1Mask) out += " alt";
        return out;
    }
    Display* dpy_ = nullptr;
    Window window_ = 0;
};

class X11Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/run_under_xvfb.sh";
        ASSERT_TRUE(window_.ok());
        ASSERT_TRUE(apply_hotkeys(cell_, "RAlt", "RCtrl", true));
        cell_.lock()->sink = [this](HookCode code) {
            std::lock_guard lock(mutex_);
            codes_.push_back(code);
            arrived_.notify_all();
        };
        auto hook = open_hook([this] { return HookClock::now() + offset_.load() * 1ms; });
        ASSERT_TRUE(hook) << hook.error();
        hook_ = std::move(*hook);
        thread_ = std::thread([this] { hook_->run(); });
        settle();
    }

    void TearDown() override {
        cell_.recording = false;
        if (hook_) {
            hook_->stop();
            thread_.join();
        }
    }

    Result<std::unique_ptr<X11KeyboardHook>> open_hook(X11KeyboardHook::Clock clock = {}) {
        return keep_trying([&] { return X11KeyboardHook::open(cell_, nullptr, clock); });
    }

    // Waits until the hooks have brought their grabs in line with the state.
    void settle() {
        auto start = hook_->grab_passes();
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (hook_->grab_passes() < start + 2 && std::chrono::steady_clock::now() < deadline) {
            hook_->wake();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(hook_->grab_passes(), start + 2);
    }

    // The codes reported so far, once at least `count` have arrived.
    std::vector<HookCode> codes(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, kPatience, [&] { return codes_.size() >= count; });
        return codes_;
    }

    void advance_clock(std::chrono::milliseconds by) { offset_ += by.count(); }

    HotkeyStateCell cell_;
    TestWindow window_;
    std::unique_ptr<X11KeyboardHook> hook_;
    std::thread thread_;
    std::atomic<std::int64_t> offset_{0};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<HookCode> codes_;
};

const HookCode kDictationPressed = hook_code(HookKind::pressed);
const HookCode kDictationReleased = hook_code(HookKind::released);
const HookCode kDictationAborted = hook_code(HookKind::aborted);
using Seen = std::vector<std::string>;

TEST_F(X11Hooks, RightAltAloneIsSwallowedAndReported) {
    physical_key("Alt_R", true);
    physical_key("Alt_R", false);
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), Seen{});
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationReleased}));
}

// X repeats no modifier key, so a held hotkey sends nothing after its
// press; the server's own record says whether it is still held.
TEST_F(X11Hooks, ServerReportsAHeldHotkeyAsDownUntilItsRelease) {
    auto opened = keep_trying([] { return X11PhysicalKeys::open(); });
    ASSERT_TRUE(opened) << opened.error();
    const PhysicalKeys& keys = **opened;
    constexpr std::uint16_t kRAlt = 0xA5, kRCtrl = 0xA3, kLAlt = 0xA4;

    EXPECT_FALSE(keys.key_is_down(kRAlt));
    physical_key("Alt_R", true);
    EXPECT_EQ(codes(1), std::vector<HookCode>{kDictationPressed});  // swallowed by the hooks
    EXPECT_TRUE(keys.key_is_down(kRAlt));
    EXPECT_FALSE(keys.key_is_down(kRCtrl));
    EXPECT_FALSE(keys.key_is_down(kLAlt));
    physical_key("Alt_R", false);
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationReleased}));
    EXPECT_FALSE(keys.key_is_down(kRAlt));
}

TEST_F(X11Hooks, RightAltWithALetterReachesTheWindowAsTheCombination) {
    physical_key("Alt_R", true);
    xdotool({"key", "c"});
    physical_key("Alt_R", false);
    xdotool({"key", "F12"});
    // X cannot send a second press of a held key; the held right Alt shows
    // in the letter's modifier state, which is what applications read.
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+c alt", "-c alt", "-Alt_R alt"}));
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationAborted}));
}

TEST_F(X11Hooks, KeyCombinationIsSwallowedWhileOtherCombinationsPass) {
    ASSERT_TRUE(apply_hotkeys(cell_, "Ctrl+Space", "RCtrl", true));
    settle();
    xdotool({"key", "ctrl+space"});
    xdotool({"key", "ctrl+c"});
    xdotool({"key", "space"});  // the grabbed key alone still types
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(),
              (Seen{"+Control_L", "-Control_L ctrl",  // the swallowed space sits between
                    "+Control_L", "+c ctrl", "-Control_L ctrl", "-c",
                    "+space", "-space"}));
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationReleased}));
}

// The application saw left Alt go down: the swallowed space is covered by a
// tap of a key that means nothing, and the space's own release stays away
// from the application too.
TEST_F(X11Hooks, AltCombinationTapsAMeaninglessKeyAndSwallowsTheWholeSpace) {
    ASSERT_TRUE(apply_hotkeys(cell_, "Alt+Space", "RCtrl", true));
    settle();
    physical_key("Alt_L", true);
    physical_key("space", true);
    // A person lets go only after the hotkey took effect and the meaningless
    // key went out.
    codes(1);
    settle();
    physical_key("space", false);
    physical_key("Alt_L", false);
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+Alt_L", "+? alt", "-? alt", "-Alt_L alt"}));
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationReleased}));
}

// One Alt+Space tap, its four events sent as fast as XTest takes them.
void tap_alt_space() {
    physical_key("Alt_L", true);
    physical_key("space", true);
    physical_key("space", false);
    physical_key("Alt_L", false);
}

// Taps whose keys come faster than the hooks answer: each release still ends
// the hotkey, even when it went past the grab taken for it. (Each tap starts
// once the one before it is settled; the next test sends them back to
// back.)
TEST_F(X11Hooks, QuickTapsOfAKeyCombinationAreEachReleased) {
    ASSERT_TRUE(apply_hotkeys(cell_, "Alt+Space", "RCtrl", true));
    settle();
    constexpr int kTaps = 50;
    std::vector<HookCode> expected;
    for (int i = 0; i < kTaps; ++i) {
        tap_alt_space();
        expected.push_back(kDictationPressed);
        expected.push_back(kDictationReleased);
        ASSERT_EQ(codes(expected.size()), expected) << "tap " << i + 1;
        settle();
    }
}

// Taps sent back to back, each begun while the hooks may still be busy with
// the one before it: none of them may go unreported.
// (On a loaded machine the hooks fall whole taps behind: a space press must
// then be judged by the Alt state of its own moment, and a key that reached
// a grab the hooks had already let go of still counts.)
TEST_F(X11Hooks, BackToBackTapsOfAKeyCombinationAreAllReported) {
    ASSERT_TRUE(apply_hotkeys(cell_, "Alt+Space", "RCtrl", true));
    settle();
    constexpr int kTaps = 50;
    std::vector<HookCode> expected;
    for (int i = 0; i < kTaps; ++i) {
        tap_alt_space();
        expected.push_back(kDictationPressed);
        expected.push_back(kDictationReleased);
    }
    EXPECT_EQ(codes(expected.size()), expected);
}

TEST_F(X11Hooks, PausedHotkeysReachTheWindow) {
    set_hotkeys_paused(cell_, true);
    physical_key("Alt_R", true);
    physical_key("Alt_R", false);
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+Alt_R", "-Alt_R alt"}));
    EXPECT_EQ(codes(0), std::vector<HookCode>{});
}

TEST_F(X11Hooks, EscCancelsARunningRecordingAndIsSwallowed) {
    cell_.recording = true;
    settle();
    xdotool({"key", "Escape"});
    cell_.recording = false;
    settle();
    xdotool({"key", "Escape"});
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+Escape", "-Escape"}));
    EXPECT_EQ(codes(1), std::vector<HookCode>{hook_code(HookKind::esc_cancel)});
}

TEST_F(X11Hooks, MouseClickWhileRightAltIsHeldAbandonsTheHotkey) {
    physical_key("Alt_R", true);
    xdotool({"click", "1"});
    physical_key("Alt_R", false);
    xdotool({"key", "F12"});
    // The click is not held back and carries the right Alt in its state; the
    // release of a key whose grab fired always goes to the grabbing program.
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+button1 alt"}));
    EXPECT_EQ(codes(2), (std::vector<HookCode>{kDictationPressed, kDictationAborted}));
}

TEST_F(X11Hooks, CaptureReportsKeysAndEndsOnEsc) {
    begin_hotkey_capture(cell_, HookClock::now() + offset_.load() * 1ms);
    settle();
    xdotool({"key", "ctrl+a"});
    xdotool({"key", "Escape"});
    xdotool({"key", "F12"});
    // Esc's release comes after the capture ended and is an ordinary key.
    EXPECT_EQ(window_.until_sentinel(), (Seen{"-Escape"}));
    // xdotool lets go of the modifier first.
    EXPECT_EQ(codes(5), (std::vector<HookCode>{
                            capture_key_code(kVkLControl, true), capture_key_code(0x41, true),
                            capture_key_code(kVkLControl, false), capture_key_code(0x41, false),
                            hook_code(HookKind::capture_end)}));
}

TEST_F(X11Hooks, CaptureEndsWithTheFirstKeyAfterFifteenSeconds) {
    begin_hotkey_capture(cell_, HookClock::now() + offset_.load() * 1ms);
    settle();
    xdotool({"key", "b"});
    // The hook must have seen both halves of "b" before the clock moves on.
    codes(2);
    advance_clock(15001ms);
    settle();
    xdotool({"key", "a"});
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), (Seen{"+a", "-a"}));
    EXPECT_EQ(codes(3), (std::vector<HookCode>{capture_key_code(0x42, true),
                                               capture_key_code(0x42, false),
                                               hook_code(HookKind::capture_end)}));
}

TEST_F(X11Hooks, ScreenSaverStartingResetsLikeADesktopSwitch) {
    physical_key("Alt_R", true);
    ASSERT_EQ(codes(1), std::vector<HookCode>{kDictationPressed});
    Display* dpy = open_display();
    ASSERT_NE(dpy, nullptr);
    XForceScreenSaver(dpy, ScreenSaverActive);
    XSync(dpy, False);
    EXPECT_EQ(codes(3), (std::vector<HookCode>{kDictationPressed, kDictationAborted,
                                               hook_code(HookKind::reset)}));
    // The reset is reported before the hooks let go of the keyboard: a
    // release sent in between would still come to their grab.
    settle();
    XForceScreenSaver(dpy, ScreenSaverReset);
    XCloseDisplay(dpy);
    // The keyboard was let go: the release reaches the window.
    physical_key("Alt_R", false);
    xdotool({"key", "F12"});
    EXPECT_EQ(window_.until_sentinel(), (Seen{"-Alt_R alt"}));
}

// Another program holds the trigger key: the hooks say so and keep working
// for the other hotkey.
TEST_F(X11Hooks, TriggerKeyGrabbedElsewhereIsReportedNotFatal) {
    LogCapture log;
    hook_->stop();
    thread_.join();
    hook_.reset();

    Display* other = open_display();
    ASSERT_NE(other, nullptr);
    KeyCode ralt = XKeysymToKeycode(other, XStringToKeysym("Alt_R"));
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    ASSERT_EQ(XIGrabKeycode(other, kCoreKeyboard, ralt, DefaultRootWindow(other), XIGrabModeAsync,
                            XIGrabModeAsync, False, &mask, 1, &any), 0);
    XSync(other, False);

    auto hook = open_hook();
    ASSERT_TRUE(hook) << hook.error();
    hook_ = std::move(*hook);
    thread_ = std::thread([this] { hook_->run(); });
    settle();

    physical_key("Control_R", true);
    physical_key("Control_R", false);
    xdotool({"key", "F12"});
    (void)window_.until_sentinel();
    EXPECT_EQ(codes(2), (std::vector<HookCode>{hook_code(HookKind::pressed, RecordingMode::command),
                                               hook_code(HookKind::released, RecordingMode::command)}));
    bool reported = false;
    for (const auto& line : log.messages())
        reported = reported || line.find("「RAlt」被其他程序占用") != std::string::npos;
    EXPECT_TRUE(reported);
    XCloseDisplay(other);
}

// A second private X server, started by the same helper as every other X
// test so it picks its display the same way; the test ends it itself.
struct SecondXServer {
    std::string display;
    pid_t server = 0;  // Xvfb
    pid_t shell = 0;   // the helper's shell, which waits for it
};

SecondXServer start_second_x_server() {
    SecondXServer x;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return x;
    const std::string helper = std::string(VORNASK_TESTS_DIR) + "/support/private_xvfb.sh";
    std::vector<std::string> args{
        "bash", "-c",
        "source \"$1\" && start_private_xvfb 640x480x24 >&2 || exit 1; echo \"$DISPLAY $XVFB_PID\"; "
        "exec >&-; wait \"$XVFB_PID\"",
        "second-x-server", helper};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawnp(&x.shell, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        x.shell = 0;
        return x;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[128];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (auto space = line.find(' '); space != std::string::npos) {
        x.display = line.substr(0, space);
        x.server = static_cast<pid_t>(std::atol(line.c_str() + space + 1));
    }
    return x;
}

// The X server going away ends the hooks with a log line; the program lives.
TEST(X11HooksServerGone, EndsTheHookNotTheProgram) {
    LogCapture log;
    SecondXServer x = start_second_x_server();
    ASSERT_NE(x.shell, 0) << "bash could not be started";
    if (x.display.empty() || x.server <= 0) {
        waitpid(x.shell, nullptr, 0);
        FAIL() << "the second X server did not start";
    }

    HotkeyStateCell cell;
    ASSERT_TRUE(apply_hotkeys(cell, "RAlt", "RCtrl", true));
    auto hook = keep_trying([&] { return X11KeyboardHook::open(cell, x.display.c_str()); });
    if (!hook) {
        kill(x.server, SIGTERM);
        waitpid(x.shell, nullptr, 0);
        FAIL() << hook.error();
    }
    std::promise<void> ran;
    auto returned = ran.get_future();
    std::thread runner([&] {
        (*hook)->run();
        ran.set_value();
    });
    const auto start = (*hook)->grab_passes();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while ((*hook)->grab_passes() < start + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE((*hook)->grab_passes(), start + 2) << "the hooks never got going";

    kill(x.server, SIGTERM);
    waitpid(x.shell, nullptr, 0);
    // The hooks' loop must end by itself once the server is gone.
    if (returned.wait_for(kPatience) != std::future_status::ready) {
        runner.detach();
        (void)hook->release();  // still in use by the loop that did not end
        FAIL() << "the hooks kept running after the X server went away";
    }
    runner.join();
    hook->reset();
    auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ERROR] 与 X 显示服务的连接断了，全局快捷键停止工作"),
              lines.end());
}

}  // namespace
}  // namespace vornask
