#pragma once
// Key chords and typing through XTest on a connection of its own. Every
// event is noted for the hooks first, so they pass it on as ours. Typing
// uses a character's own key where the keyboard layout has it (on its
// first or shifted level), and otherwise puts the character on a keycode
// the layout leaves empty (two to a key, one typed plain and one with
// Shift) for as long as it takes to type it; the layout is put back
// afterwards. In a session whose programs take keys through an input method
// every character goes on a spare key by its Unicode keysym: the method
// would compose with the layout's own letters, and passes these on (IBus
// all of them; Fcitx 5 in its Chinese mode still converts punctuation).
// No X11 type crosses this header.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/result.h"

namespace vornask {

class InjectedKeys;

// A keycode given new characters only once this long has passed since it
// was last pressed: a program that reads the layout late would otherwise
// see the new character for the old key press. GTK text views on a loaded
// machine still got a later character at 100 ms, and Tk, behind a slow X
// server, at 200 ms. Spare keycodes go back to empty once typing has paused
// for `kSpareKeyRest`.
inline constexpr std::chrono::milliseconds kSpareKeyReuse{400};
inline constexpr std::chrono::milliseconds kSpareKeyRest{1000};

class XTestKeyboard {
public:
    // Every key sent is noted in `injected` first, when given, so the
    // program's own hooks know it for ours.
    static Result<std::unique_ptr<XTestKeyboard>> open(const char* display_name = nullptr,
                                                       InjectedKeys* injected = nullptr);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Holds the modifiers (keysyms) down in order, taps `key`, lets go in
    // reverse order. Fails with "模拟按键被系统拦截" when a key has no keycode
    // or the server refused an event; no key stays down either way.
    Result<void> chord(std::span<const std::uint32_t> modifiers, std::uint32_t key);

    // Types the characters: Enter for each line break, every other one by
    // its keysym; characters with no keysym (control characters, lone
    // surrogates) are left out. A locked Caps Lock changes none of them and
    // is locked again afterwards. Fails with "模拟键入被系统拦截" when the server
    // refused an event or a character found no key.
    Result<void> type(std::u32string_view text);

    // Whether any key carrying one of these keysyms is down right now.
    bool any_down(std::span<const std::uint32_t> keysyms);

private:
    struct Impl;
    explicit XTestKeyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
