#include "platform/x11/hooks/x11_keyboard_hook.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "hotkey/hook_engine.h"
#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/hooks/injected_keys.h"
#include "platform/x11/hooks/key_names.h"
#include "platform/x11/hooks/x11_keymap.h"

namespace vornask {

namespace {

// How often the loop looks at the hook state without an X event: a new
// binding, a recording that started (Esc must be grabbed) or a capture.
constexpr int kIdlePollMs = 50;
// A trigger key another program holds is tried again this often.
constexpr auto kBusyRetry = std::chrono::seconds(60);
// An injected event that never came back is forgotten after this long.
constexpr auto kEchoLifetime = std::chrono::seconds(2);

struct Echo {
    int keycode;
    bool press;
    HookInstant at;
};

std::string key_label(std::uint16_t vk) {
    auto name = key_display_name(vk);
    return name ? std::string(*name) : "键码 " + std::to_string(vk);
}

}  // namespace

struct X11KeyboardHook::Impl : PhysicalKeys {
    using Keymap = X11Keymap;

    HotkeyStateCell& cell;
    Clock clock;
    XClient client;
    Display* dpy = nullptr;
    Window root = 0;
    int xi_opcode = 0;
    int xkb_event_base = 0;
    int screensaver_event_base = -1;
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> passes{0};
    HookEngine engine;

    int master_keyboard = -1;
    int xtest_keyboard = -1;

    Keymap keymap;
    std::array<std::vector<int>, 256> keycodes_of_vk;

    std::set<int> grabbed;                          // passive grabs in place
    std::map<int, HookInstant> busy_until;          // grabs another program holds
    bool capture_seen = false;
    // Whether the keyboard is grabbed by us right now, and when a passive
    // grab fired, the key that fired it (its release ends the grab).
    bool keyboard_held = false;
    int passive_key = -1;
    // Events already queued when an active grab took hold were sent before
    // it: their keys went to the application and never come to the grab.
    int queued_before_grab = 0;
    bool handling_pre_grab_event = false;
    // The request number of our last ungrab: an event the server sent
    // before it read that request came under the grab it ended.
    unsigned long ungrab_serial = 0;
    // The keys down as of the last key event handled, by keycode.
    std::bitset<256> keys_down;
    std::deque<Echo> echoes;                        // our injected events on their way back

    Impl(HotkeyStateCell& c, Clock k) : cell(c), clock(std::move(k)), engine(cell, *this) {}

    InjectedKeys* injected = nullptr;

    ~Impl() override {
        if (wake_read >= 0) close(wake_read);
        if (wake_write >= 0) close(wake_write);
    }

    HookInstant now() const { return clock ? clock() : HookClock::now(); }

    // As of the key being decided on. The server's own state is that only
    // while no later event waits to be handled (the query's round trip
    // brings in every event sent before it); once the hooks fall behind,
    // the keys seen so far say it instead.
    bool key_is_down(std::uint16_t vk) const override {
        std::bitset<256> server = server_keys_down(dpy);
        bool caught_up = XEventsQueued(dpy, QueuedAlready) == 0;
        for (int code : keycodes_of_vk[vk & 0xFF])
            if (caught_up ? server[code] : keys_down[code]) return true;
        return false;
    }

    void note_key(int keycode, bool press) {
        if (keycode >= 0 && keycode < 256) keys_down[keycode] = press;
    }

    // ---- set-up ---------------------------------------------------------

    void find_devices() {
        master_keyboard = -1;
        xtest_keyboard = -1;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XIMasterKeyboard && master_keyboard < 0)
                master_keyboard = devices[i].deviceid;
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XISlaveKeyboard && devices[i].attachment == master_keyboard &&
                std::strstr(devices[i].name, "XTEST"))
                xtest_keyboard = devices[i].deviceid;
        XIFreeDeviceInfo(devices);
    }

    std::optional<Keymap> read_keymap() const { return read_x11_keymap(dpy); }

    void use_keymap(const Keymap& map) {
        keymap = map;
        for (auto& codes : keycodes_of_vk) codes.clear();
        for (int code = 0; code < 256; ++code)
            if (map.vk_of_keycode[code] != kVkUnmapped)
                keycodes_of_vk[map.vk_of_keycode[code] & 0xFF].push_back(code);
    }

    Result<void> connect(const char* display_name) {
        client = TRY(XClient::open(display_name, XClient::HiddenWindow::no));
        dpy = client.display();
        root = DefaultRootWindow(dpy);

        int event = 0, error = 0;
        if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode, &event, &error))
            return fail("X 显示服务没有 XInput 扩展");
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy, &major, &minor) != Success)
            return fail("X 显示服务的 XInput 版本低于 2.2");
        int xtest_event = 0, xtest_error = 0, xtest_major = 0, xtest_minor = 0;
        if (!XTestQueryExtension(dpy, &xtest_event, &xtest_error, &xtest_major, &xtest_minor))
            return fail("X 显示服务没有 XTest 扩展");
        int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, xkb_error = 0, xkb_opcode = 0;
        if (!XkbQueryExtension(dpy, &xkb_opcode, &xkb_event_base, &xkb_error, &xkb_major, &xkb_minor))
            return fail("X 显示服务没有 XKB 扩展");
        XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);

        // The screen saver starting (and with it the screen locker, where
        // the desktop locks through it) counts as leaving the desktop.
        int ss_error = 0;
        if (XScreenSaverQueryExtension(dpy, &screensaver_event_base, &ss_error))
            XScreenSaverSelectInput(dpy, root, ScreenSaverNotifyMask);
        else
            screensaver_event_base = -1;

        find_devices();
        if (master_keyboard < 0) return fail("X 显示服务没有键盘");
        auto map = read_keymap();
        if (!map) return fail("读不到键盘布局");
        use_keymap(*map);
        keys_down = server_keys_down(dpy);

        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask raw{XIAllMasterDevices, sizeof(bits), bits};
        XISelectEvents(dpy, root, &raw, 1);
        unsigned char hier_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hier_bits, XI_HierarchyChanged);
        XIEventMask hierarchy{XIAllDevices, sizeof(hier_bits), hier_bits};
        XISelectEvents(dpy, root, &hierarchy, 1);
        if (int code = take_x_error(dpy)) return fail("订阅键盘事件失败（X 错误 " + std::to_string(code) + "）");

        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("创建唤醒管道失败");
        wake_read = fds[0];
        wake_write = fds[1];
        return {};
    }

    // ---- grabs ----------------------------------------------------------

    static XIEventMask key_mask(unsigned char* bits) {
        std::memset(bits, 0, XIMaskLen(XI_LASTEVENT));
        XISetMask(bits, XI_KeyPress);
        XISetMask(bits, XI_KeyRelease);
        return XIEventMask{XIAllMasterDevices, XIMaskLen(XI_LASTEVENT), bits};
    }

    bool grab_key(int keycode) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)];
        XIEventMask mask = key_mask(bits);
        mask.deviceid = master_keyboard;
        XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
        // Synchronous: the keyboard waits until the decision says whether the
        // press goes on to the application.
        int failed = XIGrabKeycode(dpy, master_keyboard, keycode, root, XIGrabModeSync,
                                   XIGrabModeAsync, False, &mask, 1, &any);
        return failed == 0 && take_x_error(dpy) == 0;
    }

    void ungrab_key(int keycode) {
        XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
        XIUngrabKeycode(dpy, master_keyboard, keycode, root, 1, &any);
    }

    void release_all_grabs() {
        for (int code : grabbed) ungrab_key(code);
        grabbed.clear();
        if (keyboard_held) XIUngrabDevice(dpy, master_keyboard, CurrentTime);
        keyboard_held = false;
        passive_key = -1;
        XFlush(dpy);
    }

    void sync_grabs() {
        std::set<std::uint16_t> keys;
        bool capture = false;
        {
            auto state = cell.lock();
            for (const auto& binding : state->bindings)
                for (auto vk : hotkey_keys(binding.hotkey)) keys.insert(vk);
            if (state->esc_cancel && cell.recording.load()) keys.insert(kVkEscape);
            capture = state->capture_deadline && now() <= *state->capture_deadline;
        }
        std::set<int> wanted;
        for (auto vk : keys)
            for (int code : keycodes_of_vk[vk & 0xFF]) wanted.insert(code);

        for (auto it = grabbed.begin(); it != grabbed.end();) {
            if (!wanted.count(*it)) {
                ungrab_key(*it);
                it = grabbed.erase(it);
            } else {
                ++it;
            }
        }
        const HookInstant t = now();
        for (int code : wanted) {
            if (grabbed.count(code)) continue;
            auto busy = busy_until.find(code);
            if (busy != busy_until.end() && t < busy->second) continue;
            if (grab_key(code)) {
                grabbed.insert(code);
                if (busy != busy_until.end()) {
                    busy_until.erase(busy);
                    log_info("快捷键按键「" + key_label(keymap.vk_of_keycode[code]) + "」已能拦截");
                }
            } else {
                if (busy == busy_until.end())
                    log_warn("快捷键按键「" + key_label(keymap.vk_of_keycode[code]) +
                             "」被其他程序占用，按下时拦不住，每分钟重试一次");
                busy_until[code] = t + kBusyRetry;
            }
        }
        for (auto it = busy_until.begin(); it != busy_until.end();)
            it = wanted.count(it->first) ? std::next(it) : busy_until.erase(it);

        // Starts a capture (again, when another program held the keyboard
        // before), or ends one whose time ran out with no key pressed.
        // Mid-hold changes are made at the next key event instead.
        if (capture != capture_seen || (capture && !keyboard_held)) {
            capture_seen = capture;
            align_keyboard_grab();
        }
        XFlush(dpy);
        ++passes;
    }

    // The whole keyboard stays with us while a capture runs and while a key
    // whose press we swallowed is still held (its release, and whatever is
    // typed meanwhile, must be decided on by the hook).
    bool want_keyboard() {
        auto state = cell.lock();
        if (state->capture_deadline && now() <= *state->capture_deadline) return true;
        for (bool swallowed : state->swallowed)
            if (swallowed) return true;
        return false;
    }

    void align_keyboard_grab() {
        bool want = want_keyboard();
        if (want && !keyboard_held) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)];
            XIEventMask mask = key_mask(bits);
            mask.deviceid = master_keyboard;
            // Synchronous like the key grabs, so that a key that turns out not
            // to be ours can still be handed on.
            Status status = XIGrabDevice(dpy, master_keyboard, root, CurrentTime, None,
                                         XIGrabModeSync, XIGrabModeAsync, False, &mask);
            if (status == GrabSuccess) {
                keyboard_held = true;
                passive_key = -1;
                // The grab's reply comes after every event sent before it.
                queued_before_grab = XEventsQueued(dpy, QueuedAlready);
                XIAllowEvents(dpy, master_keyboard, XISyncDevice, CurrentTime);
            }
        } else if (!want && keyboard_held) {
            ungrab_serial = NextRequest(dpy);
            XIUngrabDevice(dpy, master_keyboard, CurrentTime);
            keyboard_held = false;
            passive_key = -1;
        }
    }

    // ---- injection ------------------------------------------------------

    void inject(int keycode, bool press) {
        if (keycode <= 0) return;
        echoes.push_back({keycode, press, now()});
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
    }

    bool is_echo(int keycode, bool press, int source) {
        const HookInstant t = now();
        while (!echoes.empty() && t - echoes.front().at > kEchoLifetime) echoes.pop_front();
        if (source != xtest_keyboard) return false;
        for (auto it = echoes.begin(); it != echoes.end(); ++it) {
            if (it->keycode == keycode && it->press == press) {
                echoes.erase(it);
                return true;
            }
        }
        // Pasting and typing inject from their own connections.
        return injected && injected->take(keycode, press);
    }

    // The key steps of a decision that X can carry out. A press of a key
    // the user is holding cannot be sent again (the server drops a second
    // press of a held key), and needs no sending: the held modifier is
    // already part of the state every later event carries. What remains is
    // the dummy key.
    void send_key_steps(const HookDecision& decision) {
        for (const auto& step : decision.replay()) {
            if (step.kind != ReplayStep::Kind::key || step.vk != kVkDummy) continue;
            inject(keymap.dummy_keycode, step.down);
        }
    }

    static bool wants_current(const HookDecision& decision) {
        for (const auto& step : decision.replay())
            if (step.kind == ReplayStep::Kind::current) return true;
        return false;
    }

    // ---- events ---------------------------------------------------------

    std::uint16_t vk_for(int keycode) {
        std::uint16_t vk =
            keycode >= 0 && keycode < 256 ? keymap.vk_of_keycode[keycode] : kVkUnmapped;
        return vk;
    }

    // A key event every client sees. It is on its way to the application
    // already, so the engine's wish to swallow it cannot be met.
    void on_raw_key(const XIRawEvent& event, bool press) {
        int keycode = event.detail;
        note_key(keycode, press);
        if (keyboard_held && !handling_pre_grab_event) return;  // the grabbed copy follows
        if (press && grabbed.count(keycode)) return;  // our passive grab fires next
        // The release of the last swallowed key may be one of these: the
        // keyboard need not stay grabbed after it.
        decide_unheld(keycode, press, event.sourceid, true, handling_pre_grab_event);
    }

    // A key event the keyboard did not stop for, so it can only be noted.
    void decide_unheld(int keycode, bool press, int source, bool reached_application, bool realign) {
        if (is_echo(keycode, press, source)) return;
        std::uint16_t vk = vk_for(keycode);
        HookDecision decision = engine.on_key({vk, press, false}, now());
        if (reached_application && press && decision.swallow) {
            // It was not swallowed (another program holds the key, or a
            // grab came too late), so its release must not be either.
            cell.lock()->swallowed[vk & 0xFF] = false;
        }
        send_key_steps(decision);
        if (realign) align_keyboard_grab();
        XFlush(dpy);
    }

    // A key event delivered to our grab. The keyboard stands still until we
    // say what becomes of it: hand it on to the application (the grab ends),
    // or keep it and wait for the next key.
    void on_grabbed_key(const XIDeviceEvent& event, bool press) {
        int keycode = event.detail;
        note_key(keycode, press);
        if (!keyboard_held) {
            if (event.serial < ungrab_serial || !press || !grabbed.count(keycode)) {
                // Delivered under a grab we have let go of since (a passive
                // grab that fired just before our ungrab ended it too). It
                // came to us alone, no raw copy follows, and the keyboard runs
                // on: the engine still has to learn of the key.
                decide_unheld(keycode, press, event.sourceid, false, true);
                return;
            }
            keyboard_held = true;  // a passive grab fired
            passive_key = keycode;
        }
        bool hand_on = true;
        std::optional<HookDecision> decision;
        if (!is_echo(keycode, press, event.sourceid)) {
            decision = engine.on_key({vk_for(keycode), press, false}, now());
            hand_on = !decision->swallow || wants_current(*decision);
        }
        if (!press && keycode == passive_key) {
            // The server ended the passive grab as it delivered this release
            // and let the keyboard run on. An answer now would reach whichever
            // grab fired since and let the keyboard run on past a press not
            // yet decided on (whose modifiers could then read as released).
            keyboard_held = false;
            passive_key = -1;
        } else if (hand_on) {
            // The application gets the event as if we had never grabbed;
            // that ends the grab.
            XIAllowEvents(dpy, master_keyboard, XIReplayDevice, CurrentTime);
            keyboard_held = false;
            passive_key = -1;
        } else if (want_keyboard()) {
            XIAllowEvents(dpy, master_keyboard, XISyncDevice, CurrentTime);
        }
        // Letting go while the keyboard stands still loses no event.
        align_keyboard_grab();
        if (decision) send_key_steps(*decision);
        XFlush(dpy);
    }

    void on_raw_button(const XIRawEvent& event) {
        HookMouseAction action;
        switch (event.detail) {
        case 1: action = HookMouseAction::left_down; break;
        case 2: action = HookMouseAction::middle_down; break;
        case 3: action = HookMouseAction::right_down; break;
        case 4: case 5: action = HookMouseAction::wheel; break;
        case 6: case 7: action = HookMouseAction::hwheel; break;
        case 8: case 9: action = HookMouseAction::x_down; break;
        default: return;
        }
        // The pointer is not grabbed: the click goes on to the application
        // either way, and the held modifier already counts in its state.
        HookDecision decision = engine.on_mouse({action, false}, now());
        send_key_steps(decision);
        XFlush(dpy);
    }

    // XKB reports a new keyboard each time another device types (the XTest
    // keyboard, a second keyboard), mostly with the same keys: the grabs are
    // only renewed when the keycodes really mean something else now.
    void on_keymap_changed() {
        auto map = read_keymap();
        if (!map) {
            log_warn("键盘布局变了，但读不到新布局");
            return;
        }
        if (*map == keymap) return;
        release_all_grabs();
        busy_until.clear();
        use_keymap(*map);
    }

    void handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xi_opcode) {
            if (!XGetEventData(dpy, &event.xcookie)) return;
            switch (event.xcookie.evtype) {
            case XI_RawKeyPress:
                on_raw_key(*static_cast<XIRawEvent*>(event.xcookie.data), true);
                break;
            case XI_RawKeyRelease:
                on_raw_key(*static_cast<XIRawEvent*>(event.xcookie.data), false);
                break;
            case XI_RawButtonPress:
                on_raw_button(*static_cast<XIRawEvent*>(event.xcookie.data));
                break;
            case XI_KeyPress:
                on_grabbed_key(*static_cast<XIDeviceEvent*>(event.xcookie.data), true);
                break;
            case XI_KeyRelease:
                on_grabbed_key(*static_cast<XIDeviceEvent*>(event.xcookie.data), false);
                break;
            case XI_HierarchyChanged:
                find_devices();
                break;
            default:
                break;
            }
            XFreeEventData(dpy, &event.xcookie);
        } else if (screensaver_event_base >= 0 &&
                   event.type == screensaver_event_base + ScreenSaverNotify) {
            if (reinterpret_cast<XScreenSaverNotifyEvent&>(event).state == ScreenSaverOn) {
                engine.on_desktop_switch();
                align_keyboard_grab();
                XFlush(dpy);
            }
        } else if (event.type == xkb_event_base) {
            on_keymap_changed();
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            on_keymap_changed();
        }
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_read, POLLIN, 0}};
        while (!stopping && !client.lost()) {
            sync_grabs();
            while (!client.lost() && XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                handling_pre_grab_event = queued_before_grab > 0;
                if (handling_pre_grab_event) --queued_before_grab;
                handle(event);
                handling_pre_grab_event = false;
            }
            if (client.lost()) break;
            int ready = poll(fds, 2, kIdlePollMs);
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                char buffer[64];
                while (read(wake_read, buffer, sizeof(buffer)) > 0) {
                }
            }
            if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
                // Let Xlib notice and report the broken connection.
                XNoOp(dpy);
                XSync(dpy, False);
            }
        }
        if (client.lost()) {
            log_error("与 X 显示服务的连接断了，全局快捷键停止工作");
            // Closed here, on the thread that met the error: Xlib's locks may
            // still wait for this thread, and another would block on them.
            client.close();
            dpy = nullptr;
            return;
        }
        release_all_grabs();
        XSync(dpy, False);
    }
};

X11KeyboardHook::X11KeyboardHook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11KeyboardHook::~X11KeyboardHook() = default;

Result<std::unique_ptr<X11KeyboardHook>> X11KeyboardHook::open(HotkeyStateCell& cell,
                                                               const char* display_name,
                                                               Clock clock,
                                                               InjectedKeys* injected) {
    auto impl = std::make_unique<Impl>(cell, std::move(clock));
    impl->injected = injected;
    TRY(impl->connect(display_name));
    return std::unique_ptr<X11KeyboardHook>(new X11KeyboardHook(std::move(impl)));
}

void X11KeyboardHook::run() { impl_->run(); }

void X11KeyboardHook::stop() {
    impl_->stopping = true;
    wake();
}

void X11KeyboardHook::wake() {
    char byte = 1;
    (void)!write(impl_->wake_write, &byte, 1);
}

std::uint64_t X11KeyboardHook::grab_passes() const { return impl_->passes.load(); }

void run_hotkey_hooks(HotkeyStateCell& cell, InjectedKeys& injected, X11KeyboardHook::Clock clock) {
    auto hook = X11KeyboardHook::open(cell, nullptr, std::move(clock), &injected);
    if (!hook) {
        log_warn("键盘钩子：" + hook.error());
        log_error("安装键盘钩子失败，全局快捷键不可用");
        return;
    }
    (*hook)->run();
}

}  // namespace vornask
