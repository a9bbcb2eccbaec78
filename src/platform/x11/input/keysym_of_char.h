#pragma once
// The X keysym that types a character, without any X header.
#include <cstdint>

namespace vornask {

// Latin-1 printable characters have keysyms of their own number; Tab has
// its function key; every other scalar value above U+00FF has the Unicode
// keysym 0x01000000 + value. Control characters, surrogates and values past
// U+10FFFF have none (0). Line breaks are the caller's (Enter).
std::uint32_t keysym_of_char(char32_t c);

// The same, but every printable character by its Unicode keysym, Latin-1
// ones included. An input method composing text (pinyin, say) takes the
// layout's own letters and punctuation for its input but passes these on to
// the program, which types them as the characters they name.
std::uint32_t unicode_keysym_of_char(char32_t c);

}  // namespace vornask
