#pragma once
// Pieces of the WHATWG URL rules that every URL reader in the program needs
// alike.
#include <string>
#include <string_view>

namespace vornask {

// "%" and two hex digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The bytes a domain may not contain once percent-decoded: C0 controls,
// space, DEL and the URL delimiters.
bool is_forbidden_domain_byte(unsigned char c);

}  // namespace vornask
