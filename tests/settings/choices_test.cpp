// The settings that pick from a closed list: a text that names no value
// survives both readers and the writer unchanged, and acts as it always has.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "settings/settings_json.h"

namespace vornask {
namespace {

using nlohmann::json;

// Every choice holds a text that is no name: the case, a blank or a word off
// the list.
constexpr const char* kUnnamed = R"({
  "stt": {"provider": "mine", "protocol": "Stream",
          "channels": {"mine": {"protocol": " stream"}}},
  "llm": {"provider": "Builtin"},
  "insert": {"method": "Type", "applyMode": "confirm "},
  "rules": [{"polish": "ON", "method": "typing"}]
})";

// One setting under test. The pointer finds its text in the parsed JSON, and the two functions
// find the same setting in a Settings object, so a row ties the file's layout to the struct's.
struct UnnamedCase {
    const char* pointer;  // where the text sits in the file
    // The result is a view, so use it while the Settings it came from is still alive.
    std::function<std::string_view(const Settings&)> text;
    std::function<bool(const Settings&)> acts_as_before;
};

// The second function names the value the unnamed text falls back to, and this differs by setting:
// an unknown speech provider acts as other, an unknown LLM provider as custom, and "ON" for a
// rule's polish as inherit. A choice added to kUnnamed needs a row here to be checked.
const UnnamedCase kCases[] = {
    {"/stt/provider", [](const Settings& s) { return s.stt.provider.text(); },
     [](const Settings& s) { return s.stt.provider.value() == SpeechProvider::other; }},
    {"/stt/protocol", [](const Settings& s) { return s.stt.protocol.text(); },
     [](const Settings& s) { return s.stt.protocol.value() == SpeechProtocol::http; }},
    {"/stt/channels/mine/protocol", [](const Settings& s) { return s.stt.channels.at("mine").protocol.text(); },
     [](const Settings& s) { return s.stt.channels.at("mine").protocol.value() == SpeechProtocol::http; }},
    {"/llm/provider", [](const Settings& s) { return s.llm.provider.text(); },
     [](const Settings& s) { return s.llm.provider.value() == LlmProvider::custom; }},
    {"/insert/method", [](const Settings& s) { return s.insert.method.text(); },
     [](const Settings& s) { return s.insert.method.value() == InsertMethod::paste; }},
    {"/insert/applyMode", [](const Settings& s) { return s.insert.apply_mode.text(); },
     [](const Settings& s) { return s.insert.apply_mode.value() == ApplyMode::automatic; }},
    {"/rules/0/polish", [](const Settings& s) { return s.rules.at(0).polish.text(); },
     [](const Settings& s) { return s.rules.at(0).polish.value() == RulePolish::inherit; }},
    {"/rules/0/method", [](const Settings& s) { return s.rules.at(0).method.text(); },
     [](const Settings& s) { return s.rules.at(0).method.value() == RuleMethod::inherit; }},
};

// The same JSON goes in twice, as text and as a parsed value, and both results must be equal
// before the rows are looked at one by one.
TEST(UnnamedChoices, AreKeptByBothReadersWrittenBackAndActAsBefore) {
    const json file = json::parse(kUnnamed);
    auto from_file = settings_from_json(kUnnamed);
    ASSERT_TRUE(from_file) << from_file.error();
    auto from_page = read_settings_value(file);
    ASSERT_TRUE(from_page) << from_page.error();
    EXPECT_EQ(*from_page, *from_file);

    // Both writers are parsed back, so the comparison is of values and not of layout.
    const json written = json::parse(settings_pretty_json(*from_file));
    std::string compact;
    serialize_settings(*from_file, compact);
    const json sent = json::parse(compact);
    for (const UnnamedCase& c : kCases) {
        SCOPED_TRACE(c.pointer);
        const json::json_pointer at(c.pointer);
        // The expected text comes from the input itself. For /insert/applyMode it is "confirm "
        // with its trailing blank, so a reader or writer that trims or corrects the text fails
        // here.
        const std::string text = file.at(at).get<std::string>();
        EXPECT_EQ(c.text(*from_file), text);
        EXPECT_TRUE(c.acts_as_before(*from_file));
        // at() throws when the pointer leads nowhere, so a member the writer left out fails the
        // test too.
        EXPECT_EQ(written.at(at), text);
        EXPECT_EQ(sent.at(at), text);
    }
}

}  // namespace
}  // namespace vornask
