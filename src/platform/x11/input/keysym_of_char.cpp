#include "platform/x11/input/keysym_of_char.h"

namespace vornask {

std::uint32_t keysym_of_char(char32_t c) {
    if (c == U'\t') return 0xFF09;  // XK_Tab
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    if (c < 0x100) return 0;                   // C0, DEL, C1 controls
    if (c >= 0xD800 && c <= 0xDFFF) return 0;  // lone surrogates
    if (c > 0x10FFFF) return 0;
    return 0x01000000u + static_cast<std::uint32_t>(c);
}

}  // namespace vornask
