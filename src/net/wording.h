#pragma once
// Small texts that several services put into their messages.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornask {

// The string at `pointer` (a JSON pointer such as "/error/message") when
// `body` parses as JSON and holds a string there; an empty string counts.
std::optional<std::string> error_message_from_body(std::string_view body, std::string_view pointer);

// The status as a number, a blank and its standard reason phrase, e.g.
// "404 Not Found"; "<unknown status code>" stands in for a code without one.
std::string http_status_text(std::uint16_t status);

// The trimmed text, cut to `limit` characters with "…" appended when longer.
std::string truncate_chars(std::string_view text, std::size_t limit);

}  // namespace vornask
