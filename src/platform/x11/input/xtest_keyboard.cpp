#include "platform/x11/input/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <condition_variable>
#include <set>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/hooks/injected_keys.h"
#include "platform/x11/input/keysym_of_char.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Calls closer together than this belong to one run of typing.
constexpr auto kLayoutReuse = std::chrono::milliseconds(300);

struct KeyStep {
    int keycode;
    bool press;
};

struct OwnKey {
    int keycode;
    bool shifted;
};

}  // namespace

struct XTestKeyboard::Impl {
    XDisplayHandle display;
    Display* dpy = nullptr;
    std::atomic<bool> connection_lost{false};
    InjectedKeys* injected = nullptr;  // where sent keys are noted, when given
    std::mutex mutex;
    int xkb_event = -1;        // XKB's event code; -1 without XKB
    unsigned locked_mods = 0;  // the locked modifiers as the server last told

    Result<void> connect(const char* display_name) {
        auto opened = TRY(open_x_display(display_name));
        display = std::move(opened);
        dpy = display.get();
        flag_connection_loss(dpy, connection_lost);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
            return fail("X 显示服务没有 XTest 扩展");
        // Our own pressed keys are pressed for us alone: a user's grab must
        // not make our fake events wait.
        XTestGrabControl(dpy, True);
        // The server tells of every change of the locks, so typing knows
        // Caps Lock's state without asking each time.
        int opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
        if (XkbQueryExtension(dpy, &opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
            XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask,
                                  XkbModifierLockMask);
            XkbStateRec state{};
            if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) locked_mods = state.locked_mods;
        } else {
            xkb_event = -1;
        }
        return {};
    }

    // The locked modifiers, from the events already received (no round
    // trip; a typing call's closing sync has brought in those of its own
    // lock changes).
    unsigned current_locks() {
        while (!connection_lost && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (xkb_event < 0 || event.type != xkb_event) continue;
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbStateNotify) locked_mods = xkb.state.locked_mods;
        }
        return locked_mods;
    }

    bool send(const std::vector<KeyStep>& steps) {
        for (const auto& step : steps) {
            if (injected) injected->note(step.keycode, step.press);
            if (!XTestFakeKeyEvent(dpy, static_cast<unsigned>(step.keycode), step.press ? True : False,
                                   CurrentTime))
                return false;
        }
        XFlush(dpy);
        return !connection_lost;
    }

    int keycode_of(std::uint32_t keysym) { return XKeysymToKeycode(dpy, keysym); }

    // ---- typing ---------------------------------------------------------

    struct Layout {
        int min_keycode = 0;
        int width = 0;  // keysyms per keycode
        std::map<std::uint32_t, OwnKey> own;
        std::vector<int> spare;
    };

    // Characters reach a key on its first two levels only while the first
    // group is in use; in any other group they all go through spare keys.
    Layout read_layout() {
        Layout layout;
        int max_keycode = 0;
        XDisplayKeycodes(dpy, &layout.min_keycode, &max_keycode);
        int count = max_keycode - layout.min_keycode + 1;
        KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(layout.min_keycode), count,
                                           &layout.width);
        if (!syms) return layout;
        XkbStateRec state{};
        bool first_group = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success && state.group == 0;
        // The hooks press the highest key with no symbol and no name as a
        // key that means nothing; it is left to them.
        int hook_dummy = -1;
        if (XkbDescPtr desc = XkbGetMap(dpy, 0, XkbUseCoreKbd)) {
            if (XkbGetNames(dpy, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys)
                for (int code = layout.min_keycode; code <= max_keycode; ++code)
                    if (desc->names->keys[code].name[0] == '\0') hook_dummy = code;
            XkbFreeKeyboard(desc, 0, True);
        }
        for (int i = 0; i < count; ++i) {
            int code = layout.min_keycode + i;
            if (spares.mapped.count(code)) continue;  // ours for the moment
            KeySym* row = syms + static_cast<std::ptrdiff_t>(i) * layout.width;
            bool empty = true;
            for (int k = 0; k < layout.width; ++k)
                if (row[k] != NoSymbol) empty = false;
            if (empty) {
                if (code != hook_dummy) layout.spare.push_back(code);
                continue;
            }
            if (!first_group) continue;
            for (int level = 0; level < 2 && level < layout.width; ++level) {
                auto sym = static_cast<std::uint32_t>(row[level]);
                // A key whose second level is empty types its first symbol
                // with Shift too; only an explicit shifted symbol counts.
                if (sym != NoSymbol && !layout.own.count(sym))
                    layout.own[sym] = {code, level == 1};
            }
        }
        XFree(syms);
        return layout;
    }

    // Puts each keysym on its keycode in one request, so a program sees a
    // single change of layout with all of them (one that reads the layout
    // between two changes would otherwise miss the later ones). Keys in
    // between keep what they carry.
    void map_keys(const std::map<int, std::uint32_t>& keys) {
        if (keys.empty()) return;
        int low = keys.begin()->first, high = keys.rbegin()->first;
        int width = 0;
        KeySym* current = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &width);
        if (!current || width <= 0) {
            if (current) XFree(current);
            return;
        }
        std::vector<KeySym> rows(current, current + static_cast<std::ptrdiff_t>(width) * (high - low + 1));
        XFree(current);
        for (const auto& [code, sym] : keys)
            std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(width) * (code - low), width,
                        static_cast<KeySym>(sym));
        XChangeKeyboardMapping(dpy, low, width, rows.data(), high - low + 1);
    }

    // Spare keys in two halves used in turn, so the characters just typed
    // stay on their keys while the next ones are put on the other half.
    struct Spares {
        std::vector<int> halves[2];
        std::optional<SteadyClock::time_point> used[2];
        int half = 0;
        std::set<int> mapped;
    };
    Spares spares;
    std::optional<SteadyClock::time_point> last_typed;
    std::condition_variable restore_wake;
    bool stopping = false;
    std::thread restorer;

    // The layout read at the start of a run of typing calls (one insertion
    // types in many calls a few milliseconds apart); read again once typing
    // has paused, as the user may switch layouts between insertions.
    std::optional<Layout> layout_cache;

    Result<void> type(std::u32string_view text) {
        if (!layout_cache || !last_typed || SteadyClock::now() - *last_typed > kLayoutReuse)
            layout_cache = read_layout();
        const Layout& layout = *layout_cache;
        const int enter = keycode_of(XK_Return);
        const int shift = keycode_of(XK_Shift_L);
        if (enter == 0 || layout.width == 0) return fail("模拟键入被系统拦截");
        if (spares.mapped.empty()) {
            // Nothing of ours is on the layout: take the spare keys afresh.
            spares.halves[0].clear();
            spares.halves[1].clear();
            for (std::size_t i = 0; i < layout.spare.size(); ++i)
                spares.halves[i < layout.spare.size() / 2 ? 0 : 1].push_back(layout.spare[i]);
            if (spares.halves[0].empty()) std::swap(spares.halves[0], spares.halves[1]);
        }

        // Caps Lock would type every letter in the other case. It is let go
        // for the typing and locked again afterwards; the server takes both
        // in order with the keys, so only our keys see it released.
        const bool caps_locked = current_locks() & LockMask;
        if (caps_locked) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, 0);

        bool ok = true;
        std::size_t pos = 0;
        while (ok && pos < text.size()) {
            std::vector<KeyStep> steps;
            std::map<std::uint32_t, int> assigned;  // keysym -> spare keycode, this round
            const std::vector<int>& half = spares.halves[spares.half];
            while (pos < text.size()) {
                char32_t c = text[pos];
                std::uint32_t sym = keysym_of_char(c);
                auto own = layout.own.find(sym);
                if (c == U'\n' || c == U'\r') {
                    steps.insert(steps.end(), {{enter, true}, {enter, false}});
                } else if (sym == 0) {
                    // Nothing types it.
                } else if (own != layout.own.end() && own->second.shifted && shift != 0) {
                    int code = own->second.keycode;
                    steps.insert(steps.end(), {{shift, true}, {code, true}, {code, false}, {shift, false}});
                } else if (own != layout.own.end() && !own->second.shifted) {
                    int code = own->second.keycode;
                    steps.insert(steps.end(), {{code, true}, {code, false}});
                } else {
                    auto slot = assigned.find(sym);
                    if (slot == assigned.end()) {
                        if (assigned.size() >= half.size()) break;
                        slot = assigned.emplace(sym, half[assigned.size()]).first;
                    }
                    steps.insert(steps.end(), {{slot->second, true}, {slot->second, false}});
                }
                ++pos;
            }
            if (steps.empty()) {
                ok = pos >= text.size();  // else a character needs a spare key and there is none
                break;
            }
            if (!assigned.empty()) {
                if (auto used = spares.used[spares.half]) {
                    auto ready = *used + kSpareKeyReuse;
                    if (SteadyClock::now() < ready) std::this_thread::sleep_until(ready);
                }
                std::map<int, std::uint32_t> keys;
                for (const auto& [sym, code] : assigned) {
                    keys[code] = sym;
                    spares.mapped.insert(code);
                }
                map_keys(keys);
            }
            ok = send(steps);
            if (!assigned.empty()) {
                spares.used[spares.half] = SteadyClock::now();
                if (!spares.halves[1].empty()) spares.half ^= 1;
            }
        }
        if (caps_locked && !connection_lost) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
        last_typed = SteadyClock::now();
        if (!spares.mapped.empty()) restore_wake.notify_all();
        // A round trip after every call would cost more than the typing's
        // own work (about 0.7 ms for each of the 32 calls of 1,000
        // characters). Plain key events of keys the layout has fail only on
        // a broken server, so their errors are taken as they come in; while
        // spare keys carry characters of ours (a mapping change the server
        // may have refused), a call waits for the server's word.
        const bool remapped = !spares.mapped.empty();
        const int error = remapped ? take_x_error(dpy) : take_received_x_error(dpy);
        if (connection_lost || error != 0) ok = false;
        if (!ok) return fail("模拟键入被系统拦截");
        return {};
    }

    // Empties the spare keys again once typing has paused long enough for
    // the last key presses to have been read.
    void run_restorer() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (spares.mapped.empty() || !last_typed) {
                restore_wake.wait(lock);
                continue;
            }
            auto due = *last_typed + kSpareKeyRest;
            if (SteadyClock::now() < due) {
                restore_wake.wait_until(lock, due);
                continue;
            }
            empty_spares();
        }
        empty_spares();
    }

    void empty_spares() {
        if (spares.mapped.empty() || connection_lost) return;
        std::map<int, std::uint32_t> keys;
        for (int code : spares.mapped) keys[code] = NoSymbol;
        map_keys(keys);
        spares.mapped.clear();
        spares.used[0].reset();
        spares.used[1].reset();
        XSync(dpy, False);
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        restore_wake.notify_all();
        if (restorer.joinable()) restorer.join();
    }
};

XTestKeyboard::XTestKeyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XTestKeyboard::~XTestKeyboard() = default;

Result<std::unique_ptr<XTestKeyboard>> XTestKeyboard::open(const char* display_name,
                                                           InjectedKeys* injected) {
    auto impl = std::make_unique<Impl>();
    impl->injected = injected;
    TRY(impl->connect(display_name));
    Impl* raw = impl.get();
    impl->restorer = TRY(spawn_thread("key-restorer", [raw] { raw->run_restorer(); }));
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(std::move(impl)));
}

Result<void> XTestKeyboard::chord(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.connection_lost) return fail("模拟按键被系统拦截");
    std::vector<int> codes;
    for (auto sym : modifiers) codes.push_back(d.keycode_of(sym));
    codes.push_back(d.keycode_of(key));
    for (int code : codes)
        if (code == 0) return fail("模拟按键被系统拦截");
    std::vector<KeyStep> steps;
    for (int code : codes) steps.push_back({code, true});
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) steps.push_back({*it, false});
    bool sent = d.send(steps);
    if (!sent || take_x_error(d.dpy) != 0) {
        // Whatever went in, nothing may stay held.
        if (!d.connection_lost) {
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                XTestFakeKeyEvent(d.dpy, static_cast<unsigned>(*it), False, CurrentTime);
            XFlush(d.dpy);
        }
        return fail("模拟按键被系统拦截");
    }
    return {};
}

Result<void> XTestKeyboard::type(std::u32string_view text) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->connection_lost) return fail("模拟键入被系统拦截");
    return impl_->type(text);
}

bool XTestKeyboard::any_down(std::span<const std::uint32_t> keysyms) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.connection_lost) return false;
    char keys[32];
    XQueryKeymap(d.dpy, keys);
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(d.dpy, &min_keycode, &max_keycode);
    for (int code = min_keycode; code <= max_keycode && code < 256; ++code) {
        if (!((keys[code / 8] >> (code % 8)) & 1)) continue;
        for (int level = 0; level < 2; ++level) {
            KeySym sym = XkbKeycodeToKeysym(d.dpy, static_cast<KeyCode>(code), 0, level);
            for (auto wanted : keysyms)
                if (sym == wanted) return true;
        }
    }
    return false;
}

}  // namespace vornask
