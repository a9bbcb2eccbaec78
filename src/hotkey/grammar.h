#pragma once
// Hotkey texts such as "Ctrl+Shift+Space" and "RAlt": parsing, matching a key
// press against a hotkey, the overlap test and the check of the configured
// pair. Keys are Windows virtual-key numbers on every platform; the platform
// layer maps its own key codes onto them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vornask {

// Virtual keys the hotkey code refers to by name.
inline constexpr std::uint16_t kVkBackspace = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkEnter = 0x0D;
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkSpace = 0x20;
inline constexpr std::uint16_t kVkLWin = 0x5B;
inline constexpr std::uint16_t kVkRWin = 0x5C;
inline constexpr std::uint16_t kVkLShift = 0xA0;
inline constexpr std::uint16_t kVkRShift = 0xA1;
inline constexpr std::uint16_t kVkLControl = 0xA2;
inline constexpr std::uint16_t kVkRControl = 0xA3;
inline constexpr std::uint16_t kVkLMenu = 0xA4;  // left Alt
inline constexpr std::uint16_t kVkRMenu = 0xA5;  // right Alt
// A key no keyboard has; tapping it keeps a lone Alt or Win press from
// opening a menu after its hotkey partner was swallowed.
inline constexpr std::uint16_t kVkDummy = 0xE8;

// The eight modifier keys. The order is fixed: it is also the bit order of
// the modifier states enumerated by hotkey_covers.
inline constexpr std::array<std::uint16_t, 8> kModifierKeys = {
    kVkLShift, kVkRShift, kVkLControl, kVkRControl, kVkLMenu, kVkRMenu, kVkLWin, kVkRWin};

bool is_modifier_key(std::uint16_t vk);

struct Hotkey {
    // Modifier groups in written order; a group is satisfied when any one of
    // its keys is down ("ctrl" is {LCtrl, RCtrl}, "rctrl" is {RCtrl}).
    std::vector<std::vector<std::uint16_t>> groups;
    // The main key; none for a modifier-only hotkey such as "RAlt".
    std::optional<std::uint16_t> key;

    bool operator==(const Hotkey&) const = default;
};

Result<Hotkey> parse_hotkey(std::string_view text);

// Whether pressing `vk` with the keys of `down` held fires the hotkey. `down`
// is indexed by the low 8 bits of a virtual key. Allocates nothing: it runs
// for every key press inside the keyboard hook.
bool hotkey_matches(const Hotkey& hotkey, std::uint16_t vk, const std::array<bool, 256>& down);

// True when `a` fires whenever `b` fires.
bool hotkey_covers(const Hotkey& a, const Hotkey& b);

// The keys whose press can fire the hotkey: its main key, or for a
// modifier-only hotkey every key of every group in order.
std::vector<std::uint16_t> hotkey_keys(const Hotkey& hotkey);

struct HotkeyPair {
    Hotkey dictation;
    Hotkey command;
};

Result<HotkeyPair> validate_hotkey_pair(std::string_view dictation, std::string_view command);

// The display name of a virtual key as the hotkey recorder shows it and the
// parser reads it back ("LCtrl", "RAlt", "A", "7", "Numpad5", "F12",
// "Space", "Esc"), or none for a key without a name. Esc is the one name the
// parser refuses.
std::optional<std::string_view> key_display_name(std::uint16_t vk);

}  // namespace vornask
