#include "commands/args.h"

#include "settings/json_source.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace vornask {

namespace {

using json = nlohmann::json;

std::string integer_text(const json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    return std::to_string(value.get<std::int64_t>());
}

std::string invalid_value_text(const json& value, std::string_view expected) {
    std::string out = "invalid value: ";
    out += json_value_description(value);
    out += ", expected ";
    out += expected;
    return out;
}

Result<ArgValue> read_value(const ArgSpec& spec, const json& value) {
    switch (spec.kind) {
        case ArgKind::text:
            if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
            return ArgValue(value.get<std::string>());
        case ArgKind::boolean:
            if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
            return ArgValue(value.get<bool>());
        case ArgKind::int64:
            if (value.is_number_unsigned()) {
                if (value.get<std::uint64_t>() >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return fail(invalid_value_text(value, "i64"));
                return ArgValue(static_cast<std::int64_t>(value.get<std::uint64_t>()));
            }
            if (value.is_number_integer()) return ArgValue(value.get<std::int64_t>());
            return fail(invalid_type_text(value, "i64"));
        case ArgKind::uint32: {
            if (!value.is_number_integer()) return fail(invalid_type_text(value, "u32"));
            if (value.is_number_unsigned()) {
                if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                    return fail(invalid_value_text(value, "u32"));
                return ArgValue(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
            }
            std::int64_t n = value.get<std::int64_t>();
            if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
                return fail(invalid_value_text(value, "u32"));
            return ArgValue(static_cast<std::uint32_t>(n));
        }
        case ArgKind::optional_texts: {
            if (value.is_null()) return ArgValue(std::optional<std::vector<std::string>>());
            if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
            std::vector<std::string> list;
            list.reserve(value.size());
            for (const auto& item : value) {
                if (!item.is_string()) return fail(invalid_type_text(item, "a string"));
                list.push_back(item.get<std::string>());
            }
            return ArgValue(std::optional<std::vector<std::string>>(std::move(list)));
        }
        case ArgKind::optional_uint64:
            if (value.is_null()) return ArgValue(std::optional<std::uint64_t>());
            if (value.is_number_unsigned())
                return ArgValue(std::optional<std::uint64_t>(value.get<std::uint64_t>()));
            if (!value.is_number_integer()) return fail(invalid_type_text(value, "u64"));
            if (value.get<std::int64_t>() < 0) return fail(invalid_value_text(value, "u64"));
            return ArgValue(std::optional<std::uint64_t>(
                static_cast<std::uint64_t>(value.get<std::int64_t>())));
        case ArgKind::record: {
            auto record = spec.reader(value);
            if (!record) return fail(record.error());
            return ArgValue(std::move(*record));
        }
    }
    return fail("unknown argument kind");
}

}  // namespace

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

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

Result<ArgList> read_args(std::string_view command, const json& args,
                          std::span<const ArgSpec> specs) {
    std::vector<ArgValue> values;
    values.reserve(specs.size());
    for (const ArgSpec& spec : specs) {
        const json* value = nullptr;
        if (args.is_object()) {
            auto it = args.find(std::string(spec.key));
            if (it != args.end()) value = &*it;
        }
        if (!value) {
            if (spec.kind == ArgKind::optional_texts) {
                values.emplace_back(std::optional<std::vector<std::string>>());
                continue;
            }
            if (spec.kind == ArgKind::optional_uint64) {
                values.emplace_back(std::optional<std::uint64_t>());
                continue;
            }
            return fail(invalid_args_text(spec.key, command, missing_key_text(command, spec.key)));
        }
        auto read = read_value(spec, *value);
        if (!read) return fail(invalid_args_text(spec.key, command, read.error()));
        values.push_back(std::move(*read));
    }
    return ArgList(std::move(values));
}

}  // namespace vornask
