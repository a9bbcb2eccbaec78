/*
 * Checks that both JSON readers, the plain one and the one that keeps key order, return bad input
 * as an error text and read good input up to a depth limit. The error texts are compared whole,
 * positions included, so a change in the parser's wording shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_read.h"

namespace vornask {
namespace {

std::string nested(std::size_t levels) {
    // nested(3) gives "[[[]]]": three levels in six characters.
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ReadJson, EveryFaultIsAMessageNeverAnException) {
    // In "{top_p: 1}" the t might begin `true`, so the parser stops only at the o, column 3. For
    // the unfinished string the message quotes just its first few characters, so the key inside it
    // is not repeated.
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    } cases[] = {
        {"syntax", "{top_p: 1}",
         "parse error at line 1, column 3: syntax error while parsing object key - invalid "
         "literal; last read: '{to'; expected string literal"},
        {"unfinished string", R"({"Authorization": "Bearer sk-Secret0123456789)",
         "parse error at line 1, column 46: syntax error while parsing value - invalid string: "
         "missing closing quote; last read: '\"Bea…'"},
        {"nothing", "", "parse error at line 1, column 1: syntax error while parsing value - "
                        "unexpected end of input; expected '[', '{', or a literal"},
        {"trailing text", "{} x", "parse error at line 1, column 4: syntax error while parsing "
                                  "value - invalid literal; last read: '{} x'; expected end of input"},
        {"overflow", R"({"a":1e999})", "number overflow parsing '1e999'"},
        {"huge exponent", "9999e99999992993", "number overflow parsing '9999e99999992993'"},
        {"negative overflow", "[-9e1000]", "number overflow parsing '-9e1000'"},
        {"one level too deep", nested(kMaxJsonDepth + 1), "nested deeper than 128 levels"},
        {"far too deep", R"({"a":)" + nested(300000) + "}", "nested deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        auto plain = read_json(c.text, kMaxJsonDepth);
        ASSERT_FALSE(plain) << c.name;
        EXPECT_EQ(plain.error(), c.fault) << c.name;
        auto ordered = read_ordered_json(c.text, kMaxJsonDepth);
        ASSERT_FALSE(ordered) << c.name;
        EXPECT_EQ(ordered.error(), c.fault) << c.name;
    }
}

TEST(ReadJson, ReadsValuesUpToTheDepthLimit) {
    auto deepest = read_json(nested(kMaxJsonDepth), kMaxJsonDepth);
    ASSERT_TRUE(deepest);
    // Two brackets a level: 2 * 128 = 256 characters.
    EXPECT_EQ(deepest->dump().size(), 2 * kMaxJsonDepth);

    // Objects and arrays count alike: the outer object, the one under "a", the array and the
    // innermost object make 4 levels, so the limit of 3 below refuses the same text.
    auto objects = read_json(R"({"a":{"b":[1,{"c":null}]}})", 4);
    ASSERT_TRUE(objects);
    EXPECT_EQ((*objects)["a"]["b"][1]["c"], nullptr);
    EXPECT_FALSE(read_json(R"({"a":{"b":[1,{"c":null}]}})", 3));

    // Large numbers that stay within a double are numbers.
    auto big = read_json("[1e308,-1e308,18446744073709551616]", 1);
    ASSERT_TRUE(big);
    // This is 2^64, one more than an unsigned 64-bit integer holds, so it is read as a double,
    // which represents it exactly.
    EXPECT_DOUBLE_EQ((*big)[2].get<double>(), 18446744073709551616.0);

    auto ordered = read_ordered_json(R"({"z":1,"a":2})", 1);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace vornask
