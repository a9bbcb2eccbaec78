/*
 * Computes keysyms by arithmetic, without a table or a display; the second function reworks the
 * first's result, so both refuse the same characters.
 */
#include "platform/x11/input/keysym_of_char.h"

namespace vornask {

namespace {
constexpr std::uint32_t kUnicodeKeysyms = 0x01000000u;
}

std::uint32_t keysym_of_char(char32_t c) {
    if (c == U'\t') return 0xFF09;  // XK_Tab
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    if (c < 0x100) return 0;                   // C0, DEL, C1 controls
    if (c >= 0xD800 && c <= 0xDFFF) return 0;  // lone surrogates
    if (c > 0x10FFFF) return 0;
    return kUnicodeKeysyms + static_cast<std::uint32_t>(c);
}

std::uint32_t unicode_keysym_of_char(char32_t c) {
    const std::uint32_t sym = keysym_of_char(c);
    // Tab keeps 0xFF09, and U+4E2D is already 0x01004E2D; only Latin-1 goes on, U+00E9 becoming
    // 0x010000E9.
    if (sym == 0 || sym >= kUnicodeKeysyms || c == U'\t') return sym;
    return kUnicodeKeysyms + static_cast<std::uint32_t>(c);
}

}  // namespace vornask
