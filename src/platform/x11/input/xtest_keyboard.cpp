#include "platform/x11/input/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/hooks/injected_keys.h"
#include "platform/x11/input/keysym_of_char.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::u32string decode_scalars(std::string_view utf8) {
    std::string valid = decode_utf8_lossy(utf8);
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        auto lead = static_cast<unsigned char>(valid[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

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
    bool connection_lost = false;
    std::mutex mutex;

    Result<void> connect(const char* display_name) {
        auto opened = open_x_display(display_name);
        if (!opened) return fail(opened.error());
        display = std::move(*opened);
        dpy = display.get();
        XSetIOErrorExitHandler(
            dpy, [](Display*, void* self) { static_cast<Impl*>(self)->connection_lost = true; },
            this);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
            return fail("X 显示服务没有 XTest 扩展");
        // Our own pressed keys are pressed for us alone: a user's grab must
        // not make our fake events wait.
        XTestGrabControl(dpy, True);
        return {};
    }

    bool send(const std::vector<KeyStep>& steps) {
        for (const auto& step : steps) {
            note_injected_key(step.keycode, step.press);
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

    void map_spare(const Layout& layout, int keycode, std::uint32_t keysym) {
        std::vector<KeySym> row(static_cast<std::size_t>(layout.width), keysym);
        XChangeKeyboardMapping(dpy, keycode, layout.width, row.data(), 1);
    }

    Result<void> type(std::string_view utf8, const TypingPace& pace) {
        const std::u32string text = decode_scalars(utf8);
        Layout layout = read_layout();
        const int enter = keycode_of(XK_Return);
        const int shift = keycode_of(XK_Shift_L);
        if (enter == 0 || (layout.width == 0)) return fail("模拟键入被系统拦截");

        // Spare keys in two halves used in turn, so one half's characters
        // stay put while the other half's are typed.
        std::vector<int> halves[2];
        for (std::size_t i = 0; i < layout.spare.size(); ++i)
            halves[i < layout.spare.size() / 2 ? 0 : 1].push_back(layout.spare[i]);
        if (halves[0].empty()) std::swap(halves[0], halves[1]);
        std::optional<SteadyClock::time_point> half_used[2];
        int half = 0;
        std::vector<int> touched;
        const std::size_t chunk_limit = static_cast<std::size_t>(std::max(pace.events_per_chunk, 4));

        bool ok = true;
        std::size_t pos = 0;
        while (ok && pos < text.size()) {
            std::vector<KeyStep> steps;
            std::map<std::uint32_t, int> assigned;  // keysym -> spare keycode, this chunk
            while (pos < text.size()) {
                char32_t c = text[pos];
                std::vector<KeyStep> add;
                if (c == U'\n' || c == U'\r') {
                    add = {{enter, true}, {enter, false}};
                } else if (std::uint32_t sym = keysym_of_char(c); sym == 0) {
                    ++pos;  // nothing types it
                    continue;
                } else if (auto own = layout.own.find(sym); own != layout.own.end() &&
                                                             (!own->second.shifted || shift != 0)) {
                    int code = own->second.keycode;
                    if (own->second.shifted)
                        add = {{shift, true}, {code, true}, {code, false}, {shift, false}};
                    else
                        add = {{code, true}, {code, false}};
                } else {
                    auto slot = assigned.find(sym);
                    if (slot == assigned.end()) {
                        if (assigned.size() >= halves[half].size()) break;
                        slot = assigned.emplace(sym, halves[half][assigned.size()]).first;
                    }
                    add = {{slot->second, true}, {slot->second, false}};
                }
                if (steps.size() + add.size() > chunk_limit) break;
                steps.insert(steps.end(), add.begin(), add.end());
                ++pos;
            }
            if (steps.empty() && assigned.empty()) {
                // A character needs a spare key and there is none.
                ok = false;
                break;
            }
            if (!assigned.empty()) {
                if (half_used[half]) {
                    auto ready = *half_used[half] + pace.remap_reuse;
                    if (SteadyClock::now() < ready) std::this_thread::sleep_until(ready);
                }
                for (const auto& [sym, code] : assigned) {
                    map_spare(layout, code, sym);
                    touched.push_back(code);
                }
            }
            ok = send(steps);
            if (!assigned.empty()) {
                half_used[half] = SteadyClock::now();
                if (!halves[1].empty()) half ^= 1;
            }
            std::this_thread::sleep_for(pace.pause);
        }
        if (!touched.empty() && !connection_lost) {
            // The last characters' key presses may still be on their way to
            // a program that reads the layout late.
            std::this_thread::sleep_for(pace.remap_reuse);
            std::sort(touched.begin(), touched.end());
            touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
            for (int code : touched) map_spare(layout, code, NoSymbol);
        }
        if (connection_lost || take_x_error(dpy) != 0) ok = false;
        if (!ok) return fail("模拟键入被系统拦截");
        return {};
    }
};

XTestKeyboard::XTestKeyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XTestKeyboard::~XTestKeyboard() = default;

Result<std::unique_ptr<XTestKeyboard>> XTestKeyboard::open(const char* display_name) {
    auto impl = std::make_unique<Impl>();
    if (auto connected = impl->connect(display_name); !connected) return fail(connected.error());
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

Result<void> XTestKeyboard::type(std::string_view utf8, const TypingPace& pace) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->connection_lost) return fail("模拟键入被系统拦截");
    return impl_->type(utf8, pace);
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
