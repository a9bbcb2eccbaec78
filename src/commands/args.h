#pragma once
// Reading the arguments of a page command out of the JSON object the page
// sent. The texts are the shell's own English wording, which the pages show
// unchanged: "invalid args `{key}` for command `{command}`: {reason}".
#include <any>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vornask {

enum class ArgKind {
    text,            // a JSON string, taken unchanged (empty allowed)
    boolean,         // true or false
    int64,           // a JSON integer that fits a signed 64-bit number
    uint32,          // a JSON integer from 0 to 4294967295
    optional_texts,  // absent or null: no list; otherwise an array of strings
    record,          // a settings record, read by `reader`
    optional_uint64, // absent or null: none; otherwise an integer from 0 to 2^64-1
};

// Reads a record argument; the error is the reason only (no key, no command).
using RecordReader = std::function<Result<std::any>(const nlohmann::json&)>;

struct ArgSpec {
    std::string_view key;
    ArgKind kind = ArgKind::text;
    RecordReader reader;
};

using ArgValue = std::variant<std::string, bool, std::int64_t, std::uint32_t,
                              std::optional<std::vector<std::string>>, std::any,
                              std::optional<std::uint64_t>>;

// The values in the order of their specs.
class ArgList {
public:
    ArgList() = default;
    explicit ArgList(std::vector<ArgValue> values) : values_(std::move(values)) {}

    const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
    bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
    std::int64_t int64(std::size_t i) const { return std::get<std::int64_t>(values_.at(i)); }
    std::uint32_t uint32(std::size_t i) const { return std::get<std::uint32_t>(values_.at(i)); }
    const std::optional<std::vector<std::string>>& texts(std::size_t i) const {
        return std::get<std::optional<std::vector<std::string>>>(values_.at(i));
    }
    std::optional<std::uint64_t> optional_uint64(std::size_t i) const {
        return std::get<std::optional<std::uint64_t>>(values_.at(i));
    }
    template <class T>
    T& record(std::size_t i) {
        return std::any_cast<T&>(std::get<std::any>(values_.at(i)));
    }
    std::size_t size() const { return values_.size(); }

private:
    std::vector<ArgValue> values_;
};

// Reads every spec in order; the first argument that cannot be read gives the
// whole rejection text. `args` that is not an object carries no keys.
Result<ArgList> read_args(std::string_view command, const nlohmann::json& args,
                          std::span<const ArgSpec> specs);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

// How a reader names the value it refused: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string json_value_description(const nlohmann::json& value);

// "invalid type: {what}, expected {expected}"
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

}  // namespace vornask
