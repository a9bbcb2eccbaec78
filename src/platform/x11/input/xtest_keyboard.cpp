#include "platform/x11/input/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <set>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/hooks/injected_keys.h"
#include "platform/x11/input/input_method.h"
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

using KeySyms = std::array<std::uint32_t, 2>;

struct OwnKey {
    int keycode;
    bool shifted;
};

}  // namespace

struct XTestKeyboard::Impl {
    XClient client;
    Display* dpy = nullptr;
    InjectedKeys* injected = nullptr;  // where sent keys are noted, when given
    // Every printable character then goes by its Unicode keysym on a spare
    // key, which an input method passes on where it would compose with the
    // layout's own key.
    bool past_input_method = false;
    std::mutex mutex;
    int xkb_event = -1;        // XKB's event code; -1 without XKB
    unsigned locked_mods = 0;  // the locked modifiers as the server last told

    Result<void> connect(const char* display_name) {
        client = TRY(XClient::open(display_name, XClient::HiddenWindow::no));
        dpy = client.display();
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
        while (!client.lost() && XPending(dpy) > 0) {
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
        return !client.lost();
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
            KeySym* row = syms + static_cast<std::ptrdiff_t>(i) * layout.width;
            if (auto ours = spare_keys.find(code); ours != spare_keys.end() && ours->second.carries()) {
                const auto& sym = ours->second.sym;
                if (row[0] == sym[0] && (sym[1] == NoSymbol || (layout.width > 1 && row[1] == sym[1])))
                    continue;  // still carries our characters
                // Someone else (a new layout) took the key: it is no longer
                // ours, though its last press still counts if it comes back.
                for (std::uint32_t gone : sym) key_of_sym.erase(gone);
                ours->second.sym = {};
            }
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

    // Puts each key's two keysyms on its keycode in one request, so a
    // program sees a single change of layout with all of them (one that
    // reads the layout between two changes would otherwise miss the later
    // ones). Keys in between keep what they carry. A key with one keysym
    // has it in every column, so it types it in any group and with Shift;
    // one with two has them as its plain and shifted symbols in every group.
    //
    // Every change spans all the spare keys, whichever of them it gives new
    // characters. Xlib fetches only the keys of the changes it has been told
    // of, and forgets a change told while it waits for that answer: a
    // program taking in one change just as the next is made keeps the old
    // characters of the next one's keys until it handles that change's
    // notice itself, and Tk translates the key presses behind the notice
    // before that (as it reads them, for its input method). With one span
    // for all changes, the answer covers the forgotten change's keys too.
    void map_keys(const std::map<int, KeySyms>& keys) {
        if (keys.empty()) return;
        int low = keys.begin()->first, high = keys.rbegin()->first;
        if (!spare_keys.empty()) {
            low = std::min(low, spare_keys.begin()->first);
            high = std::max(high, spare_keys.rbegin()->first);
        }
        int width = 0;
        KeySym* current = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &width);
        if (!current || width <= 0) {
            if (current) XFree(current);
            return;
        }
        std::vector<KeySym> rows(current, current + static_cast<std::ptrdiff_t>(width) * (high - low + 1));
        XFree(current);
        for (const auto& [code, sym] : keys)
            for (int k = 0; k < width; ++k)
                rows[static_cast<std::size_t>(width * (code - low) + k)] =
                    sym[1] == NoSymbol ? sym[0] : sym[static_cast<std::size_t>(k % 2)];
        XChangeKeyboardMapping(dpy, low, width, rows.data(), high - low + 1);
    }

    // Every key the layout leaves empty takes two characters of ours, one
    // typed plain and one with Shift, and new ones only `kSpareKeyReuse`
    // after its last press, so the characters just typed stay on their keys
    // while later ones go on keys that have rested. A key keeps its
    // characters until it is needed for others, so a character typed again
    // goes out without a new mapping.
    struct SpareKey {
        KeySyms sym{};  // what we put on it, plain and shifted; NoSymbol where empty
        std::optional<SteadyClock::time_point> pressed;  // its last press
        bool carries() const { return sym[0] != NoSymbol || sym[1] != NoSymbol; }
    };
    struct Slot {
        int keycode;
        int level;  // 0 plain, 1 with Shift
        auto operator<=>(const Slot&) const = default;
    };
    std::map<int, SpareKey> spare_keys;        // by keycode
    std::map<std::uint32_t, Slot> key_of_sym;  // where each character of ours is
    std::optional<SteadyClock::time_point> last_typed;
    std::condition_variable restore_wake;
    bool stopping = false;
    std::thread restorer;

    // The layout read at the start of a run of typing calls (one insertion
    // types in many calls a few milliseconds apart); read again once typing
    // has paused, as the user may switch layouts between insertions.
    std::optional<Layout> layout_cache;

    // The spare key outside `taken` whose last press is longest past
    // (never pressed first, then empty before carrying); 0 when none is left.
    int longest_rested(const std::set<int>& taken) const {
        int best = 0;
        const SpareKey* best_key = nullptr;
        for (const auto& [code, key] : spare_keys) {
            if (taken.count(code)) continue;
            auto rank = [](const SpareKey& k) {
                return std::pair(k.pressed.value_or(SteadyClock::time_point::min()), k.carries());
            };
            if (!best_key || rank(key) < rank(*best_key)) {
                best = code;
                best_key = &key;
            }
        }
        return best;
    }

    // The shifted level of a key this round maps anyway, when one is not
    // typed yet this round; none without a Shift key.
    std::optional<Slot> shifted_slot_free(const std::set<int>& remap, const std::set<Slot>& typed, int shift) const {
        if (shift == 0) return std::nullopt;
        for (int code : remap)
            if (!typed.count({code, 1})) return Slot{code, 1};
        return std::nullopt;
    }

    Result<void> type(std::u32string_view text) {
        if (!layout_cache || !last_typed || SteadyClock::now() - *last_typed > kLayoutReuse)
            layout_cache = read_layout();
        const Layout& layout = *layout_cache;
        const int enter = keycode_of(XK_Return);
        const int shift = keycode_of(XK_Shift_L);
        if (enter == 0 || layout.width == 0) return fail("模拟键入被系统拦截");
        // Keys the layout left empty since it was last read join the
        // spare keys; keys it has taken back were dropped while reading it.
        for (auto it = spare_keys.begin(); it != spare_keys.end();) {
            bool spare = it->second.carries() ||
                         std::find(layout.spare.begin(), layout.spare.end(), it->first) != layout.spare.end();
            it = spare ? std::next(it) : spare_keys.erase(it);
        }
        for (int code : layout.spare) spare_keys.try_emplace(code);

        // Caps Lock would type every letter in the other case. It is let go
        // for the typing and locked again afterwards; the server takes both
        // in order with the keys, so only our keys see it released.
        const bool caps_locked = current_locks() & LockMask;
        if (caps_locked) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, 0);

        bool ok = true;
        std::size_t pos = 0;
        while (ok && pos < text.size()) {
            std::vector<KeyStep> steps;
            std::set<int> remap;       // spare keys given new characters this round
            std::set<int> pressed;     // spare keys pressed this round
            std::set<Slot> typed;      // and which of their levels
            // A round maps all its new characters in one change, once the
            // keys it takes have all rested; it ends rather than wait longer
            // for a key than for those it already took.
            const auto now = SteadyClock::now();
            auto ready = now;
            while (pos < text.size()) {
                char32_t c = text[pos];
                std::uint32_t sym = past_input_method ? unicode_keysym_of_char(c) : keysym_of_char(c);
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
                    auto carried = key_of_sym.find(sym);
                    Slot slot{};
                    if (carried != key_of_sym.end()) {
                        slot = carried->second;
                    } else if (auto second = shifted_slot_free(remap, typed, shift)) {
                        // A key this round maps anyway takes it as its shifted character.
                        slot = *second;
                    } else {
                        auto free_at = [&](int key) {
                            const auto& last = spare_keys.at(key).pressed;
                            return last ? *last + kSpareKeyReuse : SteadyClock::time_point::min();
                        };
                        int code = longest_rested(pressed);
                        if (code == 0) break;  // every spare key is in this round already
                        auto due = free_at(code);
                        if (!steps.empty() && due > ready) break;
                        ready = std::max(ready, due);
                        slot = {code, 0};
                    }
                    if (carried == key_of_sym.end()) {
                        SpareKey& key = spare_keys.at(slot.keycode);
                        auto& held = key.sym[static_cast<std::size_t>(slot.level)];
                        if (held != NoSymbol) key_of_sym.erase(held);
                        held = static_cast<std::uint32_t>(sym);
                        key_of_sym[held] = slot;
                        remap.insert(slot.keycode);
                    }
                    pressed.insert(slot.keycode);
                    typed.insert(slot);
                    if (slot.level == 1)
                        steps.insert(steps.end(), {{shift, true}, {slot.keycode, true}, {slot.keycode, false},
                                                   {shift, false}});
                    else
                        steps.insert(steps.end(), {{slot.keycode, true}, {slot.keycode, false}});
                }
                ++pos;
            }
            if (steps.empty()) {
                ok = pos >= text.size();  // else a character needs a spare key and there is none
                break;
            }
            if (!remap.empty()) {
                if (SteadyClock::now() < ready) std::this_thread::sleep_until(ready);
                std::map<int, KeySyms> keys;
                for (int code : remap) keys[code] = spare_keys.at(code).sym;
                map_keys(keys);
            }
            ok = send(steps);
            const auto sent = SteadyClock::now();
            for (int code : pressed) spare_keys.at(code).pressed = sent;
        }
        if (caps_locked && !client.lost()) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
        last_typed = SteadyClock::now();
        if (!key_of_sym.empty()) restore_wake.notify_all();
        // A round trip after every call would cost more than the typing's
        // own work (about 0.7 ms for each of the 32 calls of 1,000
        // characters). Plain key events of keys the layout has fail only on
        // a broken server, so their errors are taken as they come in; while
        // spare keys carry characters of ours (a mapping change the server
        // may have refused), a call waits for the server's word.
        const bool remapped = !key_of_sym.empty();
        const int error = remapped ? take_x_error(dpy) : take_received_x_error(dpy);
        if (client.lost() || error != 0) ok = false;
        if (!ok) return fail("模拟键入被系统拦截");
        return {};
    }

    // Empties the spare keys again once typing has paused long enough for
    // the last key presses to have been read.
    void run_restorer() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (key_of_sym.empty() || !last_typed) {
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
        if (key_of_sym.empty() || client.lost()) return;
        std::map<int, KeySyms> keys;
        for (const auto& [sym, slot] : key_of_sym) keys[slot.keycode] = {NoSymbol, NoSymbol};
        map_keys(keys);
        key_of_sym.clear();
        // Typing has rested longer than a key needs before it changes.
        for (auto& [code, key] : spare_keys) key = {};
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
    impl->past_input_method = input_method_in_session();
    TRY(impl->connect(display_name));
    Impl* raw = impl.get();
    impl->restorer = TRY(spawn_thread("key-restorer", [raw] { raw->run_restorer(); }));
    return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(std::move(impl)));
}

Result<void> XTestKeyboard::chord(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.client.lost()) return fail("模拟按键被系统拦截");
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
        if (!d.client.lost()) {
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
    if (impl_->client.lost()) return fail("模拟键入被系统拦截");
    return impl_->type(text);
}

bool XTestKeyboard::any_down(std::span<const std::uint32_t> keysyms) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.client.lost()) return false;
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
