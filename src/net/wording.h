#pragma once
// Small texts that several services put into their messages.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vornask {

// Nesting allowed in a service's reply. Deeper replies are refused so that
// writing them out again can never run out of stack.
inline constexpr std::size_t kMaxReplyDepth = 200;

// The reply body as JSON, keys in the order sent; nothing when it is not
// JSON or nests deeper than kMaxReplyDepth.
std::optional<nlohmann::ordered_json> parse_json_reply(std::string_view body);

// The string at `pointer` (a JSON pointer such as "/error/message") when
// `body` parses as JSON and holds a string there; an empty string counts.
std::optional<std::string> error_message_from_body(std::string_view body, std::string_view pointer);

// The status as a number, a blank and its standard reason phrase, e.g.
// "404 Not Found"; "<unknown status code>" stands in for a code without one.
std::string http_status_text(std::uint16_t status);

}  // namespace vornask
