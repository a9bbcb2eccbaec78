// The bytes of settings.json and of the compact form the pages receive.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "settings/settings_json.h"

namespace vornask {
namespace {

// Binary mode keeps the stored line endings, so the comparison covers them too. A file that cannot
// be opened gives an empty text, and the comparison then fails.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(VORNASK_SETTINGS_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Every awkward value the writer must get right in one record.
Settings changed_settings() {
    Settings s = default_settings();
    s.stt.provider = SpeechProvider::custom;
    s.stt.final_pass = true;
    // Holds the two characters JSON escapes by rule, the quote and the backslash, control
    // characters with a short escape (\b, \f, \n, \r, \t), two without one (0x01, 0x1f), and 0x7f,
    // which JSON lets stand as it is.
    s.stt.hotwords = "引号\" 反斜杠\\ 控制\x01\x1f 退格\b 换页\f 换行\n 回车\r 制表\t 删除\x7f";
    // The largest value is beyond what a signed 64-bit integer holds and what a double holds
    // exactly, so a detour through either would change its digits.
    s.stt.timeout_secs = std::numeric_limits<std::uint64_t>::max();
    // An empty map has to come out as {}, which the compact test looks for.
    s.stt.channels.clear();
    // The legacy members are never written.
    s.stt.base_url = "https://old.example/v1";
    s.stt.api_key = "old-key";
    s.stt.model = "old-model";
    s.llm.enabled = false;
    s.llm.provider = LlmProvider::custom;
    s.llm.temperature = 1.0f;
    s.llm.extra_body = R"({"top_p": 0.9})";
    s.hotkeys.dictation = "Ctrl+Shift+Space";
    s.general.history_limit = std::numeric_limits<std::uint32_t>::max();
    s.general.min_record_ms = 0;
    s.appearance.show_diff = false;
    s.rules = {AppRule{"", "", "", {}, {}}};
    return s;
}

// The pretty text without the white space between tokens.
std::string strip_layout(const std::string& pretty) {
    // Blanks inside strings must survive, so the loop tracks whether it is in one. A backslash is
    // copied together with the character after it; otherwise the \" in "a\" b" would look like the
    // end of the string and the blank after it would be lost.
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        char c = pretty[i];
        if (in_string) {
            out += c;
            if (c == '\\') out += pretty[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

TEST(SettingsWriter, DefaultsMatchTheGoldenFile) {
    EXPECT_EQ(settings_pretty_json(default_settings()), golden("defaults.json"));
}

TEST(SettingsWriter, ChangedRecordMatchesTheGoldenFile) {
    EXPECT_EQ(settings_pretty_json(changed_settings()), golden("changed.json"));
}

TEST(SettingsWriter, EmptyListsAndEnding) {
    Settings s = default_settings();
    s.rules.clear();
    std::string text = settings_pretty_json(s);
    // Pins rules as the last member, an empty list on one line, and no line break after the
    // closing brace.
    EXPECT_NE(text.find("\n  \"rules\": []\n}"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST(SettingsWriter, CompactFormIsThePrettyFormWithoutLayout) {
    for (const Settings& s : {default_settings(), changed_settings()}) {
        // The text already in the string must still be there afterwards: serialize_settings
        // appends and does not clear its output.
        std::string compact = "prefix:";
        serialize_settings(s, compact);
        EXPECT_EQ(compact, "prefix:" + strip_layout(settings_pretty_json(s)));
    }
    std::string compact;
    serialize_settings(changed_settings(), compact);
    // channels closes the stt object, so its empty form is followed directly by the end of stt and
    // the start of llm.
    EXPECT_NE(compact.find(R"("channels":{}},"llm":{)"), std::string::npos) << compact;
    EXPECT_EQ(compact.find("old-key"), std::string::npos);
}

TEST(SettingsWriter, WhatIsWrittenReadsBackTheSame) {
    Settings changed = changed_settings();
    // These members are not written, so they would read back unset and the record would differ
    // from the one saved.
    changed.stt.base_url.reset();
    changed.stt.api_key.reset();
    changed.stt.model.reset();
    for (const Settings& s : {default_settings(), changed}) {
        auto back = settings_from_json(settings_pretty_json(s));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, s);
    }
}

struct TemperatureCase {
    float value;
    const char* text;
};

class TemperatureText : public testing::TestWithParam<TemperatureCase> {};

TEST_P(TemperatureText, IsTheShortestTextThatReadsBack) {
    Settings s = default_settings();
    s.llm.temperature = GetParam().value;
    std::string compact;
    serialize_settings(s, compact);
    // The comma in the searched text marks the end of the number; without it "1.0" would also be
    // found in a longer number such as 1.05.
    EXPECT_NE(compact.find(std::string("\"temperature\":") + GetParam().text + ","),
              std::string::npos)
        << compact;
    // Infinity and NaN are written as null, which has no number to read back, and NaN would not
    // compare equal to itself anyway.
    if (std::isfinite(GetParam().value)) {
        auto back = settings_from_json(settings_pretty_json(s));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->llm.temperature, GetParam().value);
    }
}

// The digits are the shortest for a float: 0.2f widened to double would print as 0.20000000298.
// Whole numbers keep a ".0", 1e12 is still written out in full, and 1e13 changes to an exponent,
// which has no plus sign or padding zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, TemperatureText,
    testing::Values(TemperatureCase{0.2f, "0.2"}, TemperatureCase{1.0f, "1.0"},
                    TemperatureCase{0.0f, "0.0"}, TemperatureCase{0.7f, "0.7"},
                    TemperatureCase{1.9f, "1.9"}, TemperatureCase{-2.5f, "-2.5"},
                    TemperatureCase{0.001f, "0.001"}, TemperatureCase{123456.7f, "123456.7"},
                    TemperatureCase{1e12f, "1000000000000.0"}, TemperatureCase{1e13f, "1e13"},
                    TemperatureCase{1.5e-7f, "1.5e-7"},
                    TemperatureCase{std::numeric_limits<float>::max(), "3.4028235e38"},
                    TemperatureCase{std::numeric_limits<float>::infinity(), "null"},
                    TemperatureCase{std::numeric_limits<float>::quiet_NaN(), "null"}));

}  // namespace
}  // namespace vornask
