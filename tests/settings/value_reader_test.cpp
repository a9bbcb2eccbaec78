// The reader of the settings a page sends: defaults for missing keys, and the
// exact rejection texts the page shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/settings_json.h"

namespace vornask {
namespace {

using nlohmann::json;

// Wraps the text as the "settings" member of an argument object and runs the reader on it under
// the command name save_settings, so errors carry that command and key. The text must be valid
// JSON: json::parse throws on malformed input, which would fail the test with an exception and
// never reach the returned Result.
Result<Settings> read_save_argument(const std::string& text) {
    return settings_from_value("save_settings", "settings",
                               json{{"settings", json::parse(text)}});
}

TEST(ValueReader, EmptyObjectGivesExactlyTheDefaults) {
    auto s = read_save_argument("{}");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, default_settings());
    // Comparing the collected keys as a vector checks their order as well as their presence, so
    // iteration over the channels has to yield them alphabetically.
    std::vector<std::string> channel_keys;
    for (auto& [key, channel] : s->stt.channels) channel_keys.push_back(key);
    EXPECT_EQ(channel_keys, (std::vector<std::string>{"custom", "groq", "openai", "siliconflow"}));
    // ASSERT rather than EXPECT, because the indexing below would run out of bounds on a shorter
    // list.
    ASSERT_EQ(s->rules.size(), 3u);
    EXPECT_EQ(s->rules[0].name, "聊天");
    EXPECT_EQ(s->rules[1].name, "邮件与文档");
    EXPECT_EQ(s->rules[2].name, "编程与终端");
}

TEST(ValueReader, PresentSectionsTakeSectionDefaultsForMissingMembers) {
    auto s = read_save_argument(R"({"llm": {}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->llm.enabled);
    // The f suffix matters: 0.2 as a double differs from 0.2f, so an exact comparison with it
    // would fail.
    EXPECT_EQ(s->llm.temperature, 0.2f);
    EXPECT_EQ(s->llm.timeout_secs, 60u);
    // A present llm section without provider predates the switch.
    EXPECT_EQ(s->llm.provider.text(), "");

    // A channels map that is present replaces the default map instead of merging into it, so one
    // entry remains rather than the four defaults. Members missing from that entry become empty,
    // not the defaults of a channel with the same key.
    s = read_save_argument(R"({"stt": {"channels": {"custom": {"baseUrl": "http://x/v1"}}}})");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->stt.channels.size(), 1u);
    EXPECT_EQ(s->stt.channels.at("custom"), (Channel{"http://x/v1", "", "", {}}));
    SpeechSettings expected = default_speech_settings();
    // The channels were checked above; copying them over lets one comparison prove that every
    // other speech field kept its default.
    expected.channels = s->stt.channels;
    EXPECT_EQ(s->stt, expected);
}

TEST(ValueReader, RulesReplaceTheDefaultsAndTakeRuleDefaults) {
    // An empty list is a real value and stays empty; only a missing "rules" key brings the three
    // default rules.
    auto s = read_save_argument(R"({"rules": []})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->rules.empty());

    // A rule may be an object or an array of fields in order. The array may stop early: three
    // texts fill the first three fields, and the last two become inherit.
    s = read_save_argument(R"({"rules": [{"name": "n"}, ["a", "b", "c"]]})");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->rules.size(), 2u);
    EXPECT_EQ(s->rules[0], (AppRule{"n", "", "", RulePolish::inherit, RuleMethod::inherit}));
    EXPECT_EQ(s->rules[1], (AppRule{"a", "b", "c", RulePolish::inherit, RuleMethod::inherit}));
}

TEST(ValueReader, UnknownAndDifferentlyCasedKeysAreSkipped) {
    // Keys match by exact case, and the value of a skipped key is not type-checked, so the 5 and
    // the nested array cause no error. "hotkeys" itself is known and present, yet still ends up
    // equal to its default because both of its members are skipped.
    auto s = read_save_argument(R"({"LLM": {"enabled": false}, "extra": null,
                                    "hotkeys": {"Dictation": 5, "more": [1, {}]}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, default_settings());
}

TEST(ValueReader, AcceptedValues) {
    // These values sit on the edge of what is accepted. The optional baseUrl takes null, while a
    // plain text such as language rejects it in the table below. An integer is good enough for a
    // float field. The two large numbers are 2^32 - 1 and 2^64 - 1, the maxima of their fields;
    // one more is rejected in both cases.
    auto s = read_save_argument(R"({"stt": {"baseUrl": null, "apiKey": "k"},
                                    "llm": {"temperature": 1},
                                    "general": {"historyLimit": 4294967295},
                                    "insert": {"restoreDelayMs": 18446744073709551615}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->stt.base_url, std::nullopt);
    EXPECT_EQ(s->stt.api_key, std::optional<std::string>("k"));
    EXPECT_EQ(s->llm.temperature, 1.0f);
    EXPECT_EQ(s->general.history_limit, 4294967295u);
    EXPECT_EQ(s->insert.restore_delay_ms, 18446744073709551615u);
}

TEST(ValueReader, ArrayFormFillsFieldsInOrder) {
    // The whole settings value may also be an array: position 0 is the speech section and position
    // 1 the llm section. Positions past the end count as missing and take their defaults, but the
    // llm object is present, so its missing provider reads as empty.
    auto s = read_save_argument(R"([{"language": "en"}, {"model": "m"}])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->stt.language, "en");
    EXPECT_EQ(s->llm.model, "m");
    EXPECT_EQ(s->llm.provider.text(), "");
    EXPECT_EQ(s->hotkeys, default_hotkey_settings());
    EXPECT_EQ(s->rules, default_app_rules());

    // Sections take the array form too; the single element fills the input device and the other
    // fields keep their defaults.
    s = read_save_argument(R"({"general": ["mic"]})");
    ASSERT_TRUE(s) << s.error();
    GeneralSettings general = default_general_settings();
    general.input_device = "mic";
    EXPECT_EQ(s->general, general);
}

// One row of the rejection table. The pointers refer to string literals, so they remain valid
// until the tests run.
struct RejectCase {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    // JSON text of the whole settings value, not just of the section at fault.
    const char* value;
    // Only the part after the fixed prefix, which the test body adds.
    const char* reason;
};

// Holds no state; it only ties the parameterized test to its table.
class ValueReaderRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(ValueReaderRejects, WithTheExactText) {
    auto s = read_save_argument(GetParam().value);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), std::string("invalid args `settings` for command `save_settings`: ") +
                             GetParam().reason);
}

// Some rows depend on how the JSON library parses. 18446744073709551616 is 2^64, too big for its
// integers, so it arrives as a double and the message shows a rounded float. A fraction of zero,
// as in 400.0, still makes a float. Object members are stored sorted by key, hence the ascending
// order. Settings has seven fields, so eight elements are too many, but the length error appears
// only if the first seven read well. In RuleArrayTooLong, "d" and "e" land in the polish and
// method fields without raising an error of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueReaderRejects,
    testing::Values(
        RejectCase{"SectionNull", R"({"stt": null})",
                   "invalid type: null, expected struct SpeechSettings"},
        RejectCase{"TextNull", R"({"stt": {"language": null}})",
                   "invalid type: null, expected a string"},
        RejectCase{"FlagNull", R"({"llm": {"enabled": null}})",
                   "invalid type: null, expected a boolean"},
        RejectCase{"FlagInteger", R"({"hotkeys": {"tapToLock": 1}})",
                   "invalid type: integer `1`, expected a boolean"},
        RejectCase{"U32TooLarge", R"({"general": {"historyLimit": 4294967296}})",
                   "invalid value: integer `4294967296`, expected u32"},
        RejectCase{"U32Negative", R"({"general": {"historyLimit": -3}})",
                   "invalid value: integer `-3`, expected u32"},
        RejectCase{"U64Negative", R"({"insert": {"restoreDelayMs": -1}})",
                   "invalid value: integer `-1`, expected u64"},
        RejectCase{"U64WithFraction", R"({"insert": {"restoreDelayMs": 400.0}})",
                   "invalid type: floating point `400.0`, expected u64"},
        RejectCase{"U64SmallFraction", R"({"llm": {"timeoutSecs": 1e-7}})",
                   "invalid type: floating point `0.0000001`, expected u64"},
        RejectCase{"U64BeyondRange", R"({"stt": {"timeoutSecs": 18446744073709551616}})",
                   "invalid type: floating point `18446744073709552000.0`, expected u64"},
        RejectCase{"U64String", R"({"general": {"maxRecordSecs": "300"}})",
                   "invalid type: string \"300\", expected u64"},
        RejectCase{"FloatNull", R"({"llm": {"temperature": null}})",
                   "invalid type: null, expected f32"},
        RejectCase{"StringEscaped", R"({"general": {"sounds": "a\"b\\c\n\u0001"}})",
                   R"(invalid type: string "a\"b\\c\n\u{1}", expected a boolean)"},
        RejectCase{"ChannelsNotMap", R"({"stt": {"channels": []}})",
                   "invalid type: sequence, expected a map"},
        RejectCase{"ChannelNotRecord", R"({"stt": {"channels": {"a": true}}})",
                   "invalid type: boolean `true`, expected struct Channel"},
        RejectCase{"RulesNotSequence", R"({"rules": {}})",
                   "invalid type: map, expected a sequence"},
        RejectCase{"RuleNotRecord", R"({"rules": ["x"]})",
                   "invalid type: string \"x\", expected struct AppRule"},
        RejectCase{"WholeNotRecord", R"(7)", "invalid type: integer `7`, expected struct Settings"},
        RejectCase{"ArrayTooLong", R"([{}, {}, {}, {}, {}, {}, [], {}])",
                   "invalid length 8, expected fewer elements in array"},
        // The fields are read before the length is looked at: the seventh
        // element must be a rule list.
        RejectCase{"ArrayTooLongWithBadField", R"([{}, {}, {}, {}, {}, {}, {}, {}])",
                   "invalid type: map, expected a sequence"},
        RejectCase{"RuleArrayTooLong", R"({"rules": [["a", "b", "c", "d", "e", "f"]]})",
                   "invalid length 6, expected fewer elements in array"},
        // A field error inside an over-long array comes before its length.
        RejectCase{"FieldBeforeLength", R"([null, {}, {}, {}, {}, {}, {}, {}])",
                   "invalid type: null, expected struct SpeechSettings"},
        // Members are read in ascending key order: "general" before "llm".
        RejectCase{"AscendingKeyOrder",
                   R"({"llm": {"enabled": null}, "general": {"historyLimit": "x"}})",
                   "invalid type: string \"x\", expected u32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueReader, MissingArgumentNamesCommandAndKey) {
    auto s = settings_from_value("save_settings", "settings", json::object());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              "invalid args `settings` for command `save_settings`: command save_settings "
              "missing required key settings");
    // Arguments that are null as a whole are reported as a missing key, not as a wrong type, and
    // the command name in both places comes from the call.
    s = settings_from_value("test_llm", "settings", json(nullptr));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              "invalid args `settings` for command `test_llm`: command test_llm missing "
              "required key settings");
}

TEST(ValueReader, SpeechSectionAloneGivesTheBareReason) {
    // The section reader knows neither command nor key, so its error is the reason alone;
    // invalid_args_message puts the prefix in front for the caller.
    auto stt = speech_settings_from_value(json(nullptr));
    ASSERT_FALSE(stt);
    EXPECT_EQ(stt.error(), "invalid type: null, expected struct SpeechSettings");
    EXPECT_EQ(invalid_args_message("test_stt", "stt", stt.error()),
              "invalid args `stt` for command `test_stt`: invalid type: null, expected struct "
              "SpeechSettings");

    // A model written directly in the speech section is kept in its own optional field. It is not
    // copied into the "groq" channel: the channels, being absent here, still equal the defaults.
    stt = speech_settings_from_value(json::parse(R"({"provider": "groq", "model": "old"})"));
    ASSERT_TRUE(stt) << stt.error();
    EXPECT_EQ(stt->provider.text(), "groq");
    EXPECT_EQ(stt->model, std::optional<std::string>("old"));
    EXPECT_EQ(stt->channels, default_channels());
}

}  // namespace
}  // namespace vornask
