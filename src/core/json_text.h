#pragma once
// JSON written out for a page, a server or a message: on one line, and with
// any ill-formed UTF-8 in a string replaced by U+FFFD rather than thrown on,
// since the bytes often come from outside.
#include <string>

#include <nlohmann/json.hpp>

namespace vornask {

std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

// Compact JSON with every object's keys in ascending order, whatever order
// the value holds them in.
std::string sorted_compact_json(const nlohmann::ordered_json& value);

}  // namespace vornask
