#include "commands/args.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

using json = nlohmann::json;

struct DescribeCase {
    const char* json_text;
    const char* what;
};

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

struct ReadCase {
    const char* name;
    ArgKind kind;
    const char* args;         // the argument object
    const char* rejection;    // nullptr: accepted
};

TEST(ReadArgs, AppliesTheKindRules) {
    const ReadCase cases[] = {
        {"text accepts the empty string", ArgKind::text, R"({"k":""})", nullptr},
        {"text refuses null", ArgKind::text, R"({"k":null})",
         "invalid args `k` for command `cmd`: invalid type: null, expected a string"},
        {"text refuses a number", ArgKind::text, R"({"k":5})",
         "invalid args `k` for command `cmd`: invalid type: integer `5`, expected a string"},
        {"boolean refuses 1", ArgKind::boolean, R"({"k":1})",
         "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        {"boolean refuses \"true\"", ArgKind::boolean, R"({"k":"true"})",
         "invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean"},
        {"i64 takes a negative number", ArgKind::int64, R"({"k":-5})", nullptr},
        {"i64 takes its largest value", ArgKind::int64, R"({"k":9223372036854775807})", nullptr},
        {"i64 refuses one beyond", ArgKind::int64, R"({"k":9223372036854775808})",
         "invalid args `k` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
        {"i64 refuses a zero fraction", ArgKind::int64, R"({"k":1.0})",
         "invalid args `k` for command `cmd`: invalid type: floating point `1.0`, expected i64"},
        {"i64 refuses digits in a string", ArgKind::int64, R"({"k":"12"})",
         "invalid args `k` for command `cmd`: invalid type: string \"12\", expected i64"},
        {"u32 takes 0", ArgKind::uint32, R"({"k":0})", nullptr},
        {"u32 takes its largest value", ArgKind::uint32, R"({"k":4294967295})", nullptr},
        {"u32 refuses -1", ArgKind::uint32, R"({"k":-1})",
         "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u32"},
        {"u32 refuses one beyond", ArgKind::uint32, R"({"k":4294967296})",
         "invalid args `k` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
        {"u32 refuses a fraction", ArgKind::uint32, R"({"k":1.5})",
         "invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
        {"u32 refuses an exponent", ArgKind::uint32, R"({"k":2e2})",
         "invalid args `k` for command `cmd`: invalid type: floating point `200.0`, expected u32"},
        {"list may be absent", ArgKind::optional_texts, R"({})", nullptr},
        {"list may be null", ArgKind::optional_texts, R"({"k":null})", nullptr},
        {"list refuses a string", ArgKind::optional_texts, R"({"k":"wechat.exe"})",
         "invalid args `k` for command `cmd`: invalid type: string \"wech…\", expected a sequence"},
        {"u64 may be absent", ArgKind::optional_uint64, R"({})", nullptr},
        {"u64 may be null", ArgKind::optional_uint64, R"({"k":null})", nullptr},
        {"u64 takes its largest value", ArgKind::optional_uint64, R"({"k":18446744073709551615})", nullptr},
        {"u64 refuses -1", ArgKind::optional_uint64, R"({"k":-1})",
         "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
        {"u64 refuses digits in a string", ArgKind::optional_uint64, R"({"k":"3"})",
         "invalid args `k` for command `cmd`: invalid type: string \"3\", expected u64"},
        {"a long string is shown by its start", ArgKind::boolean, R"({"k":"sk-Secret0123456789"})",
         "invalid args `k` for command `cmd`: invalid type: string \"sk-S…\", expected a boolean"},
        {"a string of eight characters is shown whole", ArgKind::uint32, R"({"k":"一二三四五六七八"})",
         "invalid args `k` for command `cmd`: invalid type: string \"一二三四五六七八\", expected u32"},
        {"list refuses a number inside", ArgKind::optional_texts, R"({"k":["a",1]})",
         "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a string"},
        {"a required key may not be absent", ArgKind::boolean, R"({"other":true})",
         "invalid args `k` for command `cmd`: command cmd missing required key k"},
        {"arguments that are not an object carry no keys", ArgKind::text, R"("k")",
         "invalid args `k` for command `cmd`: command cmd missing required key k"},
    };
    for (const auto& c : cases) {
        const ArgSpec spec{"k", c.kind, {}};
        auto read = read_args("cmd", json::parse(c.args), std::span(&spec, 1));
        if (c.rejection) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), c.rejection) << c.name;
        } else {
            EXPECT_TRUE(read) << c.name << ": " << (read ? "" : read.error());
        }
    }
}

TEST(ReadArgs, StopsAtTheFirstBadArgumentInSpecOrder) {
    const ArgSpec specs[] = {{"a", ArgKind::text, {}}, {"b", ArgKind::uint32, {}}};
    auto both_bad = read_args("c", json::parse(R"({"b":-1})"), specs);
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error(), "invalid args `a` for command `c`: command c missing required key a");

    auto ok = read_args("c", json::parse(R"({"b":7,"a":"x","extra":[1]})"), specs);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(0), "x");
    EXPECT_EQ(ok->uint32(1), 7u);
}

TEST(ReadArgs, RecordReaderErrorsGetTheArgumentFrame) {
    const ArgSpec spec{"settings", ArgKind::record, [](const json& v) -> Result<std::any> {
                           if (!v.is_object()) return fail(invalid_type_text(v, "struct Settings"));
                           return std::any(v.size());
                       }};
    auto bad = read_args("save_settings", json::parse(R"({"settings":"x"})"), std::span(&spec, 1));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `settings` for command `save_settings`: invalid type: string \"x\", "
              "expected struct Settings");
    auto good = read_args("save_settings", json::parse(R"({"settings":{"a":1}})"), std::span(&spec, 1));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->record<std::size_t>(0), 1u);
}

}  // namespace
}  // namespace vornask
