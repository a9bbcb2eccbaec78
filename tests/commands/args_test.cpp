/*
 * Checks how a command's JSON arguments become a C++ struct, and with which text a bad argument is
 * refused. A struct names its JSON keys and members in fields(); read_args follows that list and
 * returns either the filled struct or an error that names the argument and the command. One<T> and
 * rejection_of cut this down to a single argument `k`, so that one table can compare the rules of
 * many types. The wording for a wrong value is tested by itself first, and the static_asserts at
 * the end cover what is decided at compile time.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "settings/settings.h"

namespace vornask {
namespace {

using json = nlohmann::json;

// The text is parsed first, so its spelling decides the kind: 400.0 is floating point although its
// value is whole, and so is 18446744073709551616, which is one more than a 64-bit unsigned integer
// can hold.
struct DescribeCase {
    const char* json_text;
    const char* what;
};

// Floating point values are written without an exponent and with at least one decimal, so 1e3
// reads `1000.0` and 1e-7 reads `0.0000001`. Strings are quoted and escaped, while lists and
// objects are named by kind without their contents.
TEST(JsonValueDescription, NamesEachKindOfValue) {
    const DescribeCase cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"400.0", "floating point `400.0`"},
        {"1e3", "floating point `1000.0`"},
        {"1e-7", "floating point `0.0000001`"},
        {"0.1", "floating point `0.1`"},
        // Beyond 2^53 the shortest digits are padded with zeros, as the
        // settings reader writes them, not the double's exact expansion.
        {"1e23", "floating point `100000000000000000000000.0`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"-2.5e20", "floating point `-250000000000000000000.0`"},
        {"\"a\\\"b\\\\c\\n\"", "string \"a\\\"b\\\\c\\n\""},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_value_description(json::parse(c.json_text)), c.what) << c.json_text;
}

// One argument `k` of type T, for the rules of each kind.
template <class T>
struct One {
    T k{};
    // Pairs the JSON key with a pointer to the member it fills. Being constexpr, the list can also
    // be examined at compile time, as the assertions at the end do.
    static constexpr auto fields() { return std::tuple{arg_field("k", &One::k)}; }
};

// The rejection text of reading `args` as One<T>, or none when it is read.
using Rejection = std::optional<std::string> (*)(const char* args);

// T does not appear in the signature, so every instantiation fits the same function pointer type
// and can stand in a table column.
template <class T>
std::optional<std::string> rejection_of(const char* args) {
    // The command name is fixed here, which is why the expected texts below all speak of `cmd`.
    auto read = read_args<One<T>>("cmd", json::parse(args));
    if (read) return std::nullopt;
    return read.error();
}

constexpr Rejection text = rejection_of<std::string>;
constexpr Rejection boolean = rejection_of<bool>;
constexpr Rejection int64 = rejection_of<std::int64_t>;
constexpr Rejection uint32 = rejection_of<std::uint32_t>;
// Wrapping a type in optional lets the key be absent or null; the plain types above refuse that.
constexpr Rejection optional_texts = rejection_of<std::optional<std::vector<std::string>>>;
constexpr Rejection optional_uint64 = rejection_of<std::optional<std::uint64_t>>;

struct ReadCase {
    const char* name;
    Rejection kind;
    const char* args;         // the argument object
    const char* rejection;    // nullptr: accepted
};

// Kind and range are refused in different words: for u32, -1 is an integer and so an invalid
// value, while 1.5 is an invalid type. A whole value does not help a float, so 2e2 is refused as
// `200.0`. A long string is cut to four characters and an ellipsis, as `wechat.exe` becomes
// `wech…`, but one of eight characters is shown whole. That count is in characters, not bytes: the
// eight Chinese ones take 24 bytes in UTF-8.
TEST(ReadArgs, AppliesTheKindRules) {
    const ReadCase cases[] = {
        {"text accepts the empty string", text, R"({"k":""})", nullptr},
        {"text refuses null", text, R"({"k":null})",
         "invalid args `k` for command `cmd`: invalid type: null, expected a string"},
        {"text refuses a number", text, R"({"k":5})",
         "invalid args `k` for command `cmd`: invalid type: integer `5`, expected a string"},
        {"boolean refuses 1", boolean, R"({"k":1})",
         "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        {"boolean refuses \"true\"", boolean, R"({"k":"true"})",
         "invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean"},
        {"i64 takes a negative number", int64, R"({"k":-5})", nullptr},
        {"i64 takes its largest value", int64, R"({"k":9223372036854775807})", nullptr},
        {"i64 refuses one beyond", int64, R"({"k":9223372036854775808})",
         "invalid args `k` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
        {"i64 refuses a zero fraction", int64, R"({"k":1.0})",
         "invalid args `k` for command `cmd`: invalid type: floating point `1.0`, expected i64"},
        {"i64 refuses digits in a string", int64, R"({"k":"12"})",
         "invalid args `k` for command `cmd`: invalid type: string \"12\", expected i64"},
        {"u32 takes 0", uint32, R"({"k":0})", nullptr},
        {"u32 takes its largest value", uint32, R"({"k":4294967295})", nullptr},
        {"u32 refuses -1", uint32, R"({"k":-1})",
         "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u32"},
        {"u32 refuses one beyond", uint32, R"({"k":4294967296})",
         "invalid args `k` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
        {"u32 refuses a fraction", uint32, R"({"k":1.5})",
         "invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
        {"u32 refuses an exponent", uint32, R"({"k":2e2})",
         "invalid args `k` for command `cmd`: invalid type: floating point `200.0`, expected u32"},
        {"list may be absent", optional_texts, R"({})", nullptr},
        {"list may be null", optional_texts, R"({"k":null})", nullptr},
        {"list refuses a string", optional_texts, R"({"k":"wechat.exe"})",
         "invalid args `k` for command `cmd`: invalid type: string \"wech…\", expected a sequence"},
        {"u64 may be absent", optional_uint64, R"({})", nullptr},
        {"u64 may be null", optional_uint64, R"({"k":null})", nullptr},
        {"u64 takes its largest value", optional_uint64, R"({"k":18446744073709551615})", nullptr},
        {"u64 refuses -1", optional_uint64, R"({"k":-1})",
         "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
        {"u64 refuses digits in a string", optional_uint64, R"({"k":"3"})",
         "invalid args `k` for command `cmd`: invalid type: string \"3\", expected u64"},
        {"a long string is shown by its start", boolean, R"({"k":"sk-Secret0123456789"})",
         "invalid args `k` for command `cmd`: invalid type: string \"sk-S…\", expected a boolean"},
        {"a string of eight characters is shown whole", uint32, R"({"k":"一二三四五六七八"})",
         "invalid args `k` for command `cmd`: invalid type: string \"一二三四五六七八\", expected u32"},
        {"list refuses a number inside", optional_texts, R"({"k":["a",1]})",
         "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a string"},
        {"a required key may not be absent", boolean, R"({"other":true})",
         "invalid args `k` for command `cmd`: command cmd missing required key k"},
        {"arguments that are not an object carry no keys", text, R"("k")",
         "invalid args `k` for command `cmd`: command cmd missing required key k"},
    };
    for (const auto& c : cases) {
        auto rejection = c.kind(c.args);
        if (c.rejection) {
            // Must stop the test on failure, because the next line dereferences the optional.
            ASSERT_TRUE(rejection) << c.name;
            EXPECT_EQ(*rejection, c.rejection) << c.name;
        } else {
            // The streamed text is evaluated only if the expectation fails, which is just when
            // there is a rejection to dereference.
            EXPECT_FALSE(rejection) << c.name << ": " << *rejection;
        }
    }
}

struct TwoArgs {
    std::string a;
    std::uint32_t b = 0;
    static constexpr auto fields() { return std::tuple{arg_field("a", &TwoArgs::a), arg_field("b", &TwoArgs::b)}; }
};

// Here `a` is missing and `b` is out of range. The error is about `a`, because fields() lists it
// first, even though `b` is the only key in the JSON. The second read shows that the order of keys
// in the JSON does not matter and that an undeclared key such as `extra` is ignored.
TEST(ReadArgs, StopsAtTheFirstBadArgumentInFieldOrder) {
    auto both_bad = read_args<TwoArgs>("c", json::parse(R"({"b":-1})"));
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error(), "invalid args `a` for command `c`: command c missing required key a");

    auto ok = read_args<TwoArgs>("c", json::parse(R"({"b":7,"a":"x","extra":[1]})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->a, "x");
    EXPECT_EQ(ok->b, 7u);
}

struct SettingsArgs {
    Settings settings;
    static constexpr auto fields() { return std::tuple{arg_field("settings", &SettingsArgs::settings)}; }
};

// The part from `invalid type` on describes the Settings value, and the argument and command names
// are put before it. An empty object is accepted and yields the default settings.
TEST(ReadArgs, RecordReaderErrorsGetTheArgumentFrame) {
    auto bad = read_args<SettingsArgs>("save_settings", json::parse(R"({"settings":"x"})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `settings` for command `save_settings`: invalid type: string \"x\", "
              "expected struct Settings");
    auto good = read_args<SettingsArgs>("save_settings", json::parse(R"({"settings":{}})"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->settings, default_settings());
}

// What read_args refuses to compile: a struct whose fields leave a member
// out, or list one twice.
struct LeavesOneOut {
    std::string a;
    bool b = false;
    static constexpr auto fields() { return std::tuple{arg_field("a", &LeavesOneOut::a)}; }
};
struct ListsOneTwice {
    std::string a;
    std::string b;
    static constexpr auto fields() {
        // The entry for `b` points at member `a`. The number of entries still equals the number of
        // members, so a count alone would let this pass while `b` was left unfilled; the member
        // pointers have to be compared.
        return std::tuple{arg_field("a", &ListsOneTwice::a), arg_field("b", &ListsOneTwice::a)};
    }
};
// member_count looks at the struct itself and not at fields(): LeavesOneOut counts 2 although its
// list has one entry, and that difference gives the omission away. A false assertion here stops
// the build.
static_assert(args_detail::member_count<SettingsArgs>() == 1);
static_assert(args_detail::member_count<TwoArgs>() == 2);
static_assert(args_detail::member_count<NoArgs>() == 0);
static_assert(args_detail::member_count<LeavesOneOut>() == 2);
// The index sequence has one index for each entry in the list, so its length must follow the
// number of fields.
static_assert(!args_detail::all_distinct(ListsOneTwice::fields(), std::make_index_sequence<2>{}));
static_assert(args_detail::all_distinct(TwoArgs::fields(), std::make_index_sequence<2>{}));
// Not every type can be an argument: optional<int> is turned down although optional<std::uint64_t>
// is read above.
static_assert(!ReadableArg<double> && !ReadableArg<std::optional<int>>);

}  // namespace
}  // namespace vornask
