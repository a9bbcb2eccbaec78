#pragma once
// Maps X keycodes to the virtual-key numbers of the hotkey grammar. Keys are
// identified by their physical position (the XKB key name such as "RALT" or
// "AC01"), so Right Alt stays Right Alt under a layout that makes it AltGr;
// only the letter and digit keys follow the layout's own Latin letter, as a
// Windows keyboard layout would.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornask {

// `name` is an XKB key name (at most four characters, e.g. "RALT", "FK12",
// "KP5"); `base_keysym` the keysym of the key's first group and level, 0 when
// it has none.
std::optional<std::uint16_t> vk_for_xkb_key(std::string_view name, unsigned long base_keysym);

// The virtual key that keys without a mapping are reported as: it matches no
// hotkey and has no display name.
inline constexpr std::uint16_t kVkUnmapped = 0xFF;

}  // namespace vornask
