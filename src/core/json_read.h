#pragma once
// JSON that comes from outside (a service's reply, a page's message, the
// user's extra request parameters) read without an exception and without
// unbounded nesting. nlohmann's parser itself keeps its own stack, but
// copying, comparing and writing a value out recurse once per level, so a
// deep enough text would end the program wherever it is used next.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vornask {

// Nesting allowed in what a page sends and in the user's extra request
// parameters: far beyond any real use, far below what the stack bears.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The value, or the first fault in nlohmann's own words without its
// "[json.exception.…] " tag: "parse error at line 1, column 3: …" for a
// syntax error (the text it quotes as read last shortened as value_preview
// does), "number overflow parsing '1e999'" for a number beyond the
// range of a double, and "nested deeper than {max_depth} levels" for an
// object or array inside `max_depth` others.
Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth);
Result<nlohmann::ordered_json> read_ordered_json(std::string_view text, std::size_t max_depth);

}  // namespace vornask
