#pragma once
// Which virtual key each keycode of the X server's current layout stands
// for, read through XKB. Shared by the hooks and by the question of which
// keys are held right now.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "platform/x11/base/x_connection.h"

namespace vornask {

struct X11Keymap {
    std::array<std::uint16_t, 256> vk_of_keycode{};
    // A key with no symbol and no name, sent in place of the dummy key;
    // 0 when the layout has none.
    int dummy_keycode = 0;
    bool operator==(const X11Keymap&) const = default;
};

// None when the server does not hand out its layout.
std::optional<X11Keymap> read_x11_keymap(Display* dpy);

// The keycodes the server reports held right now.
std::bitset<256> server_keys_down(Display* dpy);

}  // namespace vornask
