/*
 * Turns JSON values from a page into typed arguments and words the reasons for refusing them. Each
 * reader checks the JSON kind before fetching the value, and for integers the range before
 * narrowing. A refusal carries only the reason; read_field, which looks values up through
 * find_arg, adds the key and command around it.
 */
#include "commands/args.h"

#include "settings/json_source.h"
#include "settings/settings_json.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace vornask {

namespace {

using json = nlohmann::json;

// Unsigned values are fetched as such, since one above the signed 64-bit maximum would otherwise
// print as negative.
std::string integer_text(const json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    return std::to_string(value.get<std::int64_t>());
}

// For a value of the right kind but out of range; invalid_type_text serves the wrong kind.
std::string invalid_value_text(const json& value, std::string_view expected) {
    std::string out = "invalid value: ";
    out += json_value_description(value);
    out += ", expected ";
    out += expected;
    return out;
}

}  // namespace

Result<std::string> ArgReader<std::string>::read(const json& value) {
    if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

Result<bool> ArgReader<bool>::read(const json& value) {
    if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
    return value.get<bool>();
}

Result<std::int64_t> ArgReader<std::int64_t>::read(const json& value) {
    // The JSON library parses non-negative integers as unsigned and negative ones as signed, so
    // both forms need handling. Here 9223372036854775808, one past the maximum, is refused instead
    // of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(invalid_value_text(value, "i64"));
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return fail(invalid_type_text(value, "i64"));
}

Result<std::uint32_t> ArgReader<std::uint32_t>::read(const json& value) {
    // True for signed and unsigned integers but not for floats, so 1.0 is refused as a wrong type.
    if (!value.is_number_integer()) return fail(invalid_type_text(value, "u32"));
    if (value.is_number_unsigned()) {
        // Compared at 64 bits before the cast: 4294967296 would otherwise be cut down to 0.
        if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return fail(invalid_value_text(value, "u32"));
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    // A signed value is usually negative, but JSON built in code can hold a non-negative number in
    // signed form, so both bounds are checked.
    std::int64_t n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return fail(invalid_value_text(value, "u32"));
    return static_cast<std::uint32_t>(n);
}

Result<std::uint64_t> ArgReader<std::uint64_t>::read(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (!value.is_number_integer()) return fail(invalid_type_text(value, "u64"));
    // Must come before the cast, which would turn -1 into 18446744073709551615.
    if (value.get<std::int64_t>() < 0) return fail(invalid_value_text(value, "u64"));
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

Result<std::vector<std::string>> ArgReader<std::vector<std::string>>::read(const json& value) {
    if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
    std::vector<std::string> list;
    list.reserve(value.size());
    // The first item that is not a string ends the read, and the reason describes that item
    // without its position: ["a", 3] gives "invalid type: integer `3`, expected a string".
    for (const auto& item : value) list.push_back(TRY(ArgReader<std::string>::read(item)));
    return list;
}

Result<Settings> ArgReader<Settings>::read(const json& value) { return read_settings_value(value); }

Result<SpeechSettings> ArgReader<SpeechSettings>::read(const json& value) {
    return speech_settings_from_value(value);
}

namespace args_detail {

// The pointer refers into args, so it is good only while args lives unchanged. A key holding JSON
// null is still found: an optional member then reads as none, while a string member is refused for
// its type, not as missing.
const json* find_arg(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

}  // namespace args_detail

std::string json_value_description(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + integer_text(value) + "`";
        // The settings reader's wording, so a value reads the same in both.
        case json::value_t::number_float:
            return settings_detail::describe_float(value.get<double>());
        case json::value_t::string:
            return settings_detail::describe_string(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        // Reached by the library's remaining kinds, binary and discarded, which parsed JSON text
        // does not contain.
        default: return "value";
    }
}

std::string invalid_type_text(const json& value, std::string_view expected) {
    std::string out = "invalid type: ";
    out += json_value_description(value);
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

// read_field passes this as the reason to invalid_args_text, so the command appears twice in the
// full text: "invalid args `limit` for command `list`: command list missing required key limit".
std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

}  // namespace vornask
