#pragma once
// Reading the arguments of a page command, by name, out of the JSON object
// the page sent into the command's own argument struct. The texts are the
// shell's own English wording, which the pages show unchanged:
// "invalid args `{key}` for command `{command}`: {reason}".
//
// A command's arguments are a plain struct that lists its members with the
// keys they are read from, in reading order:
//
//   struct ListHistoryArgs {
//       std::string query;
//       std::optional<std::vector<std::string>> apps;
//       std::uint32_t limit = 0;
//       static constexpr auto fields() {
//           return std::tuple{arg_field("query", &ListHistoryArgs::query),
//                             arg_field("apps", &ListHistoryArgs::apps),
//                             arg_field("limit", &ListHistoryArgs::limit)};
//       }
//   };
//
// Each member is read as its own type, so a struct and its reader cannot
// disagree; a member type no page value reads into, a member left out of
// the list, or a key or member listed twice does not compile.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

// How a value of type T is read from the page's JSON: `read` gives the value
// or the reason it was refused (without key or command). Only the kinds
// below are read.
template <class T>
struct ArgReader {};

template <class T>
concept ReadableArg = requires(const nlohmann::json& value) {
    { ArgReader<T>::read(value) } -> std::same_as<Result<T>>;
};

template <>
struct ArgReader<std::string> {  // a JSON string, taken unchanged (empty allowed)
    static Result<std::string> read(const nlohmann::json& value);
};
template <>
struct ArgReader<bool> {  // true or false
    static Result<bool> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::int64_t> {  // a JSON integer that fits a signed 64-bit number
    static Result<std::int64_t> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint32_t> {  // a JSON integer from 0 to 4294967295
    static Result<std::uint32_t> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::uint64_t> {  // a JSON integer from 0 to 2^64-1
    static Result<std::uint64_t> read(const nlohmann::json& value);
};
template <>
struct ArgReader<std::vector<std::string>> {  // an array of strings
    static Result<std::vector<std::string>> read(const nlohmann::json& value);
};
template <class E, E Otherwise>
struct ArgReader<Choice<E, Otherwise>> {  // a string, read as the settings file reads that choice
    static Result<Choice<E, Otherwise>> read(const nlohmann::json& value) {
        return Choice<E, Otherwise>::read(TRY(ArgReader<std::string>::read(value)));
    }
};
template <>
struct ArgReader<Settings> {  // read as the settings file is
    static Result<Settings> read(const nlohmann::json& value);
};
template <>
struct ArgReader<SpeechSettings> {
    static Result<SpeechSettings> read(const nlohmann::json& value);
};

// The one kind of argument a call may leave out: absent or null is none,
// anything else is read as T.
template <ReadableArg T>
struct ArgReader<std::optional<T>> {
    static Result<std::optional<T>> read(const nlohmann::json& value) {
        if (value.is_null()) return std::optional<T>();
        return std::optional<T>(TRY(ArgReader<T>::read(value)));
    }
};

// One member of an argument struct and the key it is read from.
template <class Args, class T>
struct ArgField {
    std::string_view key;
    T Args::*member;
};

template <class Args, class T>
constexpr ArgField<Args, T> arg_field(std::string_view key, T Args::*member) {
    static_assert(ReadableArg<T>, "no page value is read into this member's type");
    return {key, member};
}

// A struct of arguments as above. A command without arguments has none.
template <class Args>
concept ArgStruct = std::is_aggregate_v<Args> && requires { Args::fields(); };

struct NoArgs {
    static constexpr auto fields() { return std::tuple<>(); }
};

// The keys the fields of `Args` are read from, in reading order.
template <ArgStruct Args>
std::vector<std::string_view> arg_keys() {
    std::vector<std::string_view> keys;
    std::apply([&](const auto&... field) { (keys.push_back(field.key), ...); }, Args::fields());
    return keys;
}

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

namespace args_detail {

// The value under `key`, or null when `args` has none (a value that is
// not an object carries no keys).
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Converts to anything; only ever named in unevaluated code, to count how
// many values a struct's braces take.
struct AnyValue {
    template <class T>
    operator T() const;
};

template <class T, std::size_t... I>
constexpr bool takes_values(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyValue{})...}; };
}

template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (takes_values<T>(std::make_index_sequence<N + 1>{}))
        return member_count<T, N + 1>();
    else
        return N;
}

template <class Args, class T, class U>
constexpr bool same_field(const ArgField<Args, T>& a, const ArgField<Args, U>& b) {
    if (a.key == b.key) return true;
    if constexpr (std::is_same_v<T, U>)
        return a.member == b.member;
    else
        return false;
}

template <std::size_t I, class Fields, std::size_t... J>
constexpr bool differs_from_later(const Fields& fields, std::index_sequence<J...>) {
    return (!same_field(std::get<I>(fields), std::get<I + 1 + J>(fields)) && ...);
}

template <class Fields, std::size_t... I>
constexpr bool all_distinct(const Fields& fields, std::index_sequence<I...>) {
    return (differs_from_later<I>(fields, std::make_index_sequence<sizeof...(I) - 1 - I>{}) && ...);
}

// Reads one field into `out`; false, with `error` set, when it cannot.
template <class Args, class T>
bool read_field(std::string_view command, const nlohmann::json& args, const ArgField<Args, T>& field,
                Args& out, std::optional<std::string>& error) {
    const nlohmann::json* value = find_arg(args, field.key);
    if (!value) {
        if constexpr (is_optional<T>) return true;
        error = invalid_args_text(field.key, command, missing_key_text(command, field.key));
        return false;
    }
    auto read = ArgReader<T>::read(*value);
    if (!read) {
        error = invalid_args_text(field.key, command, read.error());
        return false;
    }
    out.*field.member = std::move(*read);
    return true;
}

}  // namespace args_detail

// Reads the fields of `Args` in their order; the first argument that cannot
// be read gives the whole rejection text. Keys the struct does not list are
// ignored.
template <ArgStruct Args>
Result<Args> read_args(std::string_view command, const nlohmann::json& args) {
    constexpr auto fields = Args::fields();
    constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    static_assert(count == args_detail::member_count<Args>(),
                  "every member of an argument struct is listed in its fields, once");
    static_assert(args_detail::all_distinct(fields, std::make_index_sequence<count>{}),
                  "no key and no member is listed twice");
    Args out{};
    std::optional<std::string> error;
    // A struct without fields reads nothing.
    std::apply(
        [&](const auto&... field) { (void)(args_detail::read_field(command, args, field, out, error) && ...); },
        fields);
    if (error) return fail(std::move(*error));
    return out;
}

}  // namespace vornask
