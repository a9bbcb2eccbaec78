#pragma once
// The text as it goes to another program: valid UTF-8 (ill-formed bytes and
// lone surrogates become U+FFFD), no NUL characters (no program takes them),
// and "\n" line ends, the X11 convention for the clipboard and for typing.
#include <string>
#include <string_view>

namespace vornask {

std::string text_for_insertion(std::string_view text);

// The characters of a valid UTF-8 text.
std::u32string utf8_to_chars(std::string_view text);

}  // namespace vornask
