// The strict reader of settings.json and account.json: what it accepts, and
// every fault with its position.
#include <gtest/gtest.h>

#include <cmath>

#include "settings/settings_json.h"

namespace vornask {
namespace {

// An object nested `levels` deep in total, the outer settings object included.
std::string nested(int levels) {
    std::string text = R"({"x":)";
    // The object is one level itself, so levels - 1 arrays go inside it: nested(3) gives
    // {"x":[[]]}.
    text += std::string(static_cast<std::size_t>(levels - 1), '[');
    text += std::string(static_cast<std::size_t>(levels - 1), ']');
    text += "}";
    return text;
}

// A text the reader must refuse, with the complete message it must give. The message is compared
// as a whole, so a change of wording or of position breaks the row.
struct FaultCase {
    // This becomes the end of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    // A std::string and not a pointer, because the TooDeep row builds its text at run time.
    std::string text;
    std::string fault;
};

// It has no state of its own, as settings_from_json takes text and needs no file.
class FileReaderFaults : public testing::TestWithParam<FaultCase> {};

// Lines count from 1. The column is that of the last character read when the fault is noticed: in
// {"stt":{"language":null}} the null fills columns 20 to 23, and the fault is put at 23. A
// repeated key is noticed at its closing quote, so {"stt":{},"stt":{}} fails at column 15, before
// the second value is read.
TEST_P(FileReaderFaults, NameTheFaultAndItsPosition) {
    auto s = settings_from_json(GetParam().text);
    // Stops here on success, since error() may be asked for only when there is no value.
    ASSERT_FALSE(s) << "read although faulty: " << GetParam().text;
    EXPECT_EQ(s.error(), GetParam().fault);
}

// Some rows sit right at a limit. 18446744073709551616 is one more than a u64 holds, so it is read
// as a floating point number and refused by type; 4294967296 still fits u64 and is refused by
// value for u32. A wrongly typed string is shown whole up to 8 characters and otherwise by its
// first 4, which keeps a misplaced key out of the message. In TooDeep the array that opens level
// 128 is the 127th bracket, after 5 characters, hence column 132.
INSTANTIATE_TEST_SUITE_P(
    Table, FileReaderFaults,
    testing::Values(
        FaultCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        FaultCase{"WhiteSpaceOnly", " \r\n\t ", "EOF while parsing a value at line 2 column 2"},
        FaultCase{"TrailingCharacters", "{} x", "trailing characters at line 1 column 4"},
        FaultCase{"TwoValues", "{}\n{}", "trailing characters at line 2 column 1"},
        FaultCase{"CutOffInObject", "{\n  \"stt\": {\n    \"provider\": \"bu",
                  "EOF while parsing a string at line 3 column 19"},
        FaultCase{"CutOffAfterMember", R"({"stt": {})", "EOF while parsing an object at line 1 column 10"},
        FaultCase{"CutOffAfterColon", R"({"stt":)", "EOF while parsing a value at line 1 column 7"},
        FaultCase{"DuplicateTopLevel", R"({"stt":{},"stt":{}})",
                  "duplicate field `stt` at line 1 column 15"},
        FaultCase{"DuplicateInSection", "{\"hotkeys\": {\"command\": \"A\",\n \"command\": \"B\"}}",
                  "duplicate field `command` at line 2 column 10"},
        FaultCase{"DuplicateInRule", R"({"rules":[{"name":"a","name":"b"}])",
                  "duplicate field `name` at line 1 column 28"},
        FaultCase{"TextNull", R"({"stt":{"language":null}})",
                  "invalid type: null, expected a string at line 1 column 23"},
        FaultCase{"FractionForU64", R"({"llm":{"timeoutSecs":60.0}})",
                  "invalid type: floating point `60.0`, expected u64 at line 1 column 26"},
        FaultCase{"ExponentForU64", R"({"llm":{"timeoutSecs":6e1}})",
                  "invalid type: floating point `60.0`, expected u64 at line 1 column 25"},
        FaultCase{"NegativeU64", R"({"insert":{"restoreDelayMs":-1}})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 30"},
        FaultCase{"NegativeZeroU64", R"({"insert":{"restoreDelayMs":-0}})",
                  "invalid type: floating point `-0.0`, expected u64 at line 1 column 30"},
        FaultCase{"BeyondU64", R"({"insert":{"restoreDelayMs":18446744073709551616}})",
                  "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 "
                  "column 48"},
        FaultCase{"BeyondU32", R"({"general":{"historyLimit":4294967296}})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
        FaultCase{"FloatNull", R"({"llm":{"temperature":null}})",
                  "invalid type: null, expected f32 at line 1 column 26"},
        FaultCase{"NumberOutOfRange", R"({"llm":{"temperature":1e400}})",
                  "number out of range at line 1 column 27"},
        FaultCase{"FlagAsString", R"({"general":{"sounds":"yes"}})",
                  "invalid type: string \"yes\", expected a boolean at line 1 column 26"},
        FaultCase{"KeyInPlaceOfAChannelShownByItsStart",
                  R"({"stt":{"channels":{"custom":"sk-Secret0123456789"}}})",
                  "invalid type: string \"sk-S…\", expected struct Channel at line 1 column 50"},
        FaultCase{"EightCharactersShownWhole", R"({"general":{"sounds":"12345678"}})",
                  "invalid type: string \"12345678\", expected a boolean at line 1 column 31"},
        FaultCase{"SectionAsSequenceOfWrongType", R"({"stt":[1]})",
                  "invalid type: integer `1`, expected a string at line 1 column 9"},
        FaultCase{"SectionNull", R"({"stt":null})",
                  "invalid type: null, expected struct SpeechSettings at line 1 column 11"},
        FaultCase{"ChannelsAsSequence", R"({"stt":{"channels":[]}})",
                  "invalid type: sequence, expected a map at line 1 column 19"},
        FaultCase{"RulesAsMap", R"({"rules":{}})",
                  "invalid type: map, expected a sequence at line 1 column 9"},
        FaultCase{"WholeNotRecord", "\"x\"",
                  "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
        FaultCase{"ArrayTooLong", "[{},{},{},{},{},{},[],{}]",
                  "trailing characters at line 1 column 23"},
        FaultCase{"RuleArrayTooLong", R"({"rules":[["a","b","c","d","e",1]]})",
                  "trailing characters at line 1 column 32"},
        FaultCase{"TrailingCommaInObject", R"({"stt":{},})", "trailing comma at line 1 column 11"},
        FaultCase{"TrailingCommaInArray", R"({"rules":[{},]})",
                  "trailing comma at line 1 column 14"},
        FaultCase{"MissingComma", R"({"stt":{} "llm":{}})",
                  "expected `,` or `}` at line 1 column 11"},
        FaultCase{"MissingColon", R"({"stt" {}})", "expected `:` at line 1 column 8"},
        FaultCase{"SingleQuotes", "{'stt':{}}", "key must be a string at line 1 column 2"},
        FaultCase{"Comment", "// settings\n{}", "expected value at line 1 column 1"},
        FaultCase{"ByteOrderMarkNotSkippedHere", "\xEF\xBB\xBF{}",
                  "expected value at line 1 column 1"},
        FaultCase{"ControlCharacterInString", "{\"stt\":{\"language\":\"a\tb\"}}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                  "column 22"},
        FaultCase{"InvalidEscape", R"({"stt":{"language":"\x"}})",
                  "invalid escape at line 1 column 22"},
        FaultCase{"LoneSurrogate", R"({"stt":{"language":"\udc00"}})",
                  "lone leading surrogate in hex escape at line 1 column 26"},
        FaultCase{"UnfinishedSurrogatePair", R"({"stt":{"language":"\ud800x"}})",
                  "unexpected end of hex escape at line 1 column 27"},
        FaultCase{"BadLiteral", R"({"general":{"sounds":tru}})", "expected ident at line 1 column 25"},
        FaultCase{"LeadingZero", R"({"llm":{"timeoutSecs":060}})",
                  "invalid number at line 1 column 24"},
        FaultCase{"BadFraction", R"({"llm":{"temperature":1.}})",
                  "invalid number at line 1 column 25"},
        FaultCase{"InvalidUtf8InString", "{\"stt\":{\"language\":\"\xFF\"}}",
                  "invalid unicode code point at line 1 column 22"},
        FaultCase{"BadUnknownMember", R"({"x":[1,})", "expected value at line 1 column 9"},
        FaultCase{"TooDeep", nested(128), "recursion limit exceeded at line 1 column 132"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two members are wrong here, the null for enabled and the text for historyLimit. The null ends at
// column 22 and comes first in the text, so its fault is the one reported, whatever order the
// struct's fields have.
TEST(FileReader, ReadsInTextOrderSoTheFirstWrittenFaultWins) {
    auto s = settings_from_json(R"({"llm":{"enabled":null},"general":{"historyLimit":"x"}})");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "invalid type: null, expected a boolean at line 1 column 22");
}

// A skipped value must still be well formed, but the stricter checks do not reach inside it: the
// repeated key "a" and the lone surrogate, both faults in a known member, pass here. Names match
// by exact case, so "LLM" is one more unknown member and its false is not taken.
TEST(FileReader, SkipsUnknownWellFormedMembersAtAnyDepth) {
    auto s = settings_from_json(
        "{\"x\": [1, -2.5e3, {\"a\": null, \"a\": \"\\ud800\"}], \"stt\": {\"y\": {}},"
        " \"LLM\": {\"enabled\": false}, \"rules\": [{\"z\": true}]}");
    ASSERT_TRUE(s) << s.error();
    Settings expected = default_settings();
    // The rule in the text holds just an unknown member, so it becomes a default rule, and the
    // list that was read replaces the default list instead of adding to it.
    expected.rules = {default_app_rule()};
    EXPECT_EQ(*s, expected);
    // The other side of the limit from the TooDeep row: 126 arrays inside one object.
    EXPECT_TRUE(settings_from_json(nested(127))) << "127 levels are allowed";
}

// One text that mixes escapes, nulls, limits and left out members. Each expectation below shows
// either how a written value is converted or what stands in for a missing one.
TEST(FileReader, ValuesAndDefaults) {
    auto s = settings_from_json(R"({
      "stt": {"language": "\u0065n", "hotwords": "\ud83d\ude00 \"q\"",
              "channels": {"a": {"model": "1"}, "a": {"model": "2"}},
              "baseUrl": null, "apiKey": "k"},
      "llm": {"temperature": 1e39, "timeoutSecs": 18446744073709551615},
      "general": ["mic"],
      "rules": []
    })");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->stt.language, "en");
    EXPECT_EQ(s->stt.hotwords, "\xF0\x9F\x98\x80 \"q\"");
    // Channel names are map keys and not fields, so a repeated one is no fault: the later "a"
    // replaces the earlier, and its model is "2". The channels in the text also replace the
    // default ones, which leaves a size of 1.
    ASSERT_EQ(s->stt.channels.size(), 1u);
    EXPECT_EQ(s->stt.channels.at("a"), (Channel{"", "", "2", {}}));
    // The older layout's members are optional, so null is accepted and means not given. The same
    // null for language is a fault.
    EXPECT_EQ(s->stt.base_url, std::nullopt);
    EXPECT_EQ(s->stt.api_key, std::optional<std::string>("k"));
    EXPECT_EQ(s->stt.provider.text(), "builtin");
    // 1e39 fits a double but is beyond the largest float, about 3.4e38, so it turns into infinity
    // and is not refused. write_settings_file refuses to save such a value.
    EXPECT_TRUE(std::isinf(s->llm.temperature));
    // The largest u64; one more is the BeyondU64 fault.
    EXPECT_EQ(s->llm.timeout_secs, 18446744073709551615u);
    // The llm section is there but names no provider, which gives the empty text that
    // migrate_legacy_settings looks for. The speech provider, left out in the same way, reads as
    // "builtin".
    EXPECT_EQ(s->llm.provider.text(), "");
    EXPECT_TRUE(s->llm.enabled);
    // A section may be written as an array, whose items fill the fields in order. "mic" goes to
    // the first one, and the fields after it, such as history_limit, keep their defaults.
    EXPECT_EQ(s->general.input_device, "mic");
    EXPECT_EQ(s->general.history_limit, 20u);
    // An empty list that was written stays empty; the default rules are not put back.
    EXPECT_TRUE(s->rules.empty());
    EXPECT_EQ(s->appearance, default_appearance_settings());
}

// The default channels are not filled in when the text gives an empty object, so a user who
// removed them all does not get them back.
TEST(FileReader, ChannelsObjectMayBeEmpty) {
    auto s = settings_from_json(R"({"stt":{"channels":{}}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->stt.channels.empty());
}

// A text for account.json. The expected session counts only when ok is true; the failing rows
// leave it empty.
struct SessionCase {
    const char* name;
    const char* text;
    bool ok;
    Session session;
};

class SessionReader : public testing::TestWithParam<SessionCase> {};

// Unlike the settings table, this one checks that a text is refused but not with which message.
TEST_P(SessionReader, ReadsOnlyStrings) {
    auto session = session_from_json(GetParam().text);
    // Must be an ASSERT, as the session is dereferenced below when ok is true.
    ASSERT_EQ(session.has_value(), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(*session, GetParam().session);
    }
}

// The members may come as an object or as an array in the order server, email, token, and a
// missing member is an empty string. A null is refused and not taken as missing, and so is a
// fourth array item.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionReader,
    testing::Values(
        SessionCase{"Object", R"({"server":"s","email":"e","token":"t","extra":[1]})", true,
                    {"s", "e", "t"}},
        SessionCase{"Array", R"(["s","e","t"])", true, {"s", "e", "t"}},
        SessionCase{"MissingMembers", R"({"email":"e"})", true, {"", "e", ""}},
        SessionCase{"NullToken", R"({"server":"s","email":"e","token":null})", false, {}},
        SessionCase{"NumberToken", R"({"token":5})", false, {}},
        SessionCase{"Duplicate", R"({"token":"a","token":"b"})", false, {}},
        SessionCase{"ByteOrderMark", "\xEF\xBB\xBF{\"token\":\"t\"}", false, {}},
        SessionCase{"Trailing", R"({"token":"t"} x)", false, {}},
        SessionCase{"TooLong", R"(["s","e","t","u"])", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vornask
