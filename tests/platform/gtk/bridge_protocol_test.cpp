#include "platform/gtk/bridge_protocol.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

using json = nlohmann::json;

// The value of a call's argument `name`; the test fails when it has none.
std::string argument(const PageCall& call, std::string_view name) {
    for (const auto& [key, value] : call.arguments)
        if (key == name) return value;
    ADD_FAILURE() << "no argument " << name;
    return "";
}

TEST(PageMessage, ReadsTheCommandAndItsArguments) {
    auto m = parse_page_message(R"({"id":3,"cmd":"list_history","args":{"query":"x","limit":5}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 3);
    EXPECT_EQ(m->command, "list_history");
    EXPECT_EQ(m->args, json::parse(R"({"query":"x","limit":5})"));

    auto no_args = parse_page_message(R"({"id":"a","cmd":"get_logs"})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->id, "a");
    EXPECT_EQ(no_args->args, json::object());

    auto null_args = parse_page_message(R"({"id":1,"cmd":"get_logs","args":null})");
    ASSERT_TRUE(null_args);
    EXPECT_EQ(null_args->args, json::object());

    // Without a name the command is unknown, and still answered.
    auto no_cmd = parse_page_message(R"({"id":9})");
    ASSERT_TRUE(no_cmd);
    EXPECT_EQ(no_cmd->command, "");
}

TEST(PageMessage, RefusesWhatCannotBeAnswered) {
    for (const char* text : {"", "not json", "[1,2]", "\"text\"", R"({"cmd":"get_logs"})",
                             R"({"id":1.5,"cmd":"get_logs"})", R"({"id":null,"cmd":"get_logs"})",
                             R"({"id":{},"cmd":"get_logs"})"}) {
        EXPECT_FALSE(parse_page_message(text)) << text;
    }
}

// A message that fails to parse is still answered when its start names the
// id, or the page's call would never settle. Nesting is refused, never
// followed: taking the arguments out copies them once per level.
TEST(PageMessage, AMessageThatFailsToParseIsAnsweredByItsId) {
    auto nested = [](std::string head, std::size_t levels) {
        return head + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> id;  // none: not answerable
    } cases[] = {
        // What JSON.stringify writes for a lone surrogate.
        {"lone surrogate", R"({"id":7,"cmd":"save_settings","args":{"text":"\ud800"}})", 7},
        {"lone low surrogate", R"({"id":8,"cmd":"x","args":{"text":"a\udc00b"}})", 8},
        // With the message's own object, one level past the bound.
        {"129 levels", nested(R"({"id":9,"cmd":"x","args":)", 128), 9},
        {"300000 levels", nested(R"({"id":1,"cmd":"save_settings","args":)", 300000), 1},
        {"cut short", R"({"id":10,"cmd":"get_l)", 10},
        {"id alone", R"({"id":11}x)", 11},
        {"id not first", R"({"cmd":"x","id":5,"args":"\ud800"})", std::nullopt},
        {"string id", R"({"id":"a","cmd":"x","args":"\ud800"})", std::nullopt},
        {"no id", R"({"cmd":"x","args":"\ud800"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = parse_page_message(c.text);
        ASSERT_EQ(bool(m), bool(c.id)) << c.name;
        if (!m) {
            EXPECT_EQ(m.error(), "the page sent a message that is not JSON") << c.name;
            continue;
        }
        EXPECT_EQ(m->id, *c.id) << c.name;
        ASSERT_TRUE(m->refusal) << c.name;
        EXPECT_EQ(m->refusal->answer, kPageMessageUnreadableText) << c.name;
        EXPECT_EQ(m->refusal->warning, "页面发来的消息无法处理：the page sent a message that is not JSON")
            << c.name;
        EXPECT_EQ(m->command, "") << c.name;
        EXPECT_EQ(m->args, json::object()) << c.name;
    }

    auto within = parse_page_message(nested(R"({"id":1,"cmd":"x","args":)", 127));
    ASSERT_TRUE(within);
    EXPECT_FALSE(within->refusal);
    auto paired = parse_page_message(R"({"id":2,"cmd":"x","args":{"text":"\ud83d\ude00"}})");
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->args["text"], "\U0001F600");
}

// A message over the bound is answered from its start alone: it is never
// parsed, so its size costs the UI thread nothing more.
TEST(PageMessage, AMessageOverTheBoundIsRefusedUnread) {
    auto padded = [](std::string head, std::size_t size) {
        std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
        return text;
    };
    const std::string save = R"({"id":4,"cmd":"save_settings","args":{"settings":{}})";
    auto at_bound = parse_page_message(padded(save, kMaxPageMessageBytes));
    ASSERT_TRUE(at_bound) << at_bound.error();
    EXPECT_EQ(at_bound->command, "save_settings");
    EXPECT_FALSE(at_bound->refusal);

    struct Case {
        std::string text;
        std::optional<std::int64_t> id;  // none: not answerable
    } cases[] = {
        {padded(save, kMaxPageMessageBytes + 1), 4},
        // Not JSON past its start: still refused for its size, not read.
        {R"({"id":17,"cmd":"list_history","args":{"apps":[)" +
             std::string(kMaxPageMessageBytes, '['),
         17},
        {R"({"id":123456789012345678})" + std::string(kMaxPageMessageBytes, ' '),
         123456789012345678},
        {R"({"cmd":"x","id":5})" + std::string(kMaxPageMessageBytes, ' '), std::nullopt},
        {R"({"id":"a","cmd":"x"})" + std::string(kMaxPageMessageBytes, ' '), std::nullopt},
        {R"({"id":-1,"cmd":"x"})" + std::string(kMaxPageMessageBytes, ' '), std::nullopt},
        {R"({"id":1234567890123456789,"cmd":"x"})" + std::string(kMaxPageMessageBytes, ' '),
         std::nullopt},
        {R"({"id":)" + std::string(kMaxPageMessageBytes, '1'), std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = parse_page_message(c.text);
        std::string head = c.text.substr(0, 40);
        ASSERT_EQ(bool(m), bool(c.id)) << head;
        if (!m) continue;
        EXPECT_EQ(m->id, *c.id) << head;
        ASSERT_TRUE(m->refusal) << head;
        EXPECT_EQ(m->refusal->answer, kPageMessageTooLargeText) << head;
        EXPECT_EQ(m->refusal->warning,
                  "页面发来的消息有 " + std::to_string(c.text.size()) + " 字节，太大，已拒绝")
            << head;
        EXPECT_EQ(m->command, "") << head;
        EXPECT_EQ(m->args, json::object()) << head;
    }
}

TEST(ResolveCall, CarriesTheResultOrTheMessageIntact) {
    struct Case {
        CommandAnswer answer;
        bool ok;
        std::string payload;  // what the page parses
    } cases[] = {
        {CommandAnswer::resolve("null"), true, "null"},
        {CommandAnswer::resolve(R"({"a":"\"</script>"})"), true, R"({"a":"\"</script>"})"},
        {CommandAnswer::reject("保存设置失败：拒绝访问"), false, R"("保存设置失败：拒绝访问")"},
        {CommandAnswer::reject("a \"quote\" \\ and\nnew line\u2028"), false,
         "\"a \\\"quote\\\" \\\\ and\\nnew line\u2028\""},
        // The engine takes only UTF-8: an ill-formed byte arrives replaced.
        {CommandAnswer::resolve("\"caf\xE9\""), true, "\"caf\uFFFD\""},
        {CommandAnswer::reject("caf\xE9"), false, "\"caf\uFFFD\""},
    };
    const PageCall resolved = resolve_call(json(1), CommandAnswer::resolve("null"));
    const PageCall rejected = resolve_call(json(1), CommandAnswer::reject("x"));
    EXPECT_STRNE(resolved.body, rejected.body);
    for (const auto& c : cases) {
        const PageCall call = resolve_call(json(42), c.answer);
        EXPECT_STREQ(call.body, c.ok ? resolved.body : rejected.body) << c.answer.body;
        // The page reads the id back as JSON, so a number stays a number.
        EXPECT_EQ(argument(call, "id"), "42");
        EXPECT_EQ(argument(call, "payload"), c.payload);
    }
    EXPECT_EQ(argument(resolve_call(json("x7"), CommandAnswer::resolve("1")), "id"), R"("x7")");
}

TEST(EventCall, NamesTheEventAndPassesItsPayload) {
    const PageCall settings = event_call(PageEvent::settings_updated, R"({"a":1})");
    EXPECT_EQ(argument(settings, "name"), "settings-updated");
    EXPECT_EQ(argument(settings, "payload"), R"({"a":1})");
    EXPECT_EQ(argument(event_call(PageEvent::quit_requested, ""), "payload"), "null");
    EXPECT_EQ(argument(event_call(PageEvent::hud_transcript, "\"\xE4\xBD\""), "payload"), "\"\uFFFD\"");
}

// The engine keeps what it compiled for each distinct script text it ran, so
// only the arguments may change from one event or answer to the next.
TEST(PageCalls, EveryEventAndEveryAnswerOfAKindRunsOneText) {
    const PageCall level = event_call(PageEvent::audio_level, "0.123");
    for (const PageCall& other :
         {event_call(PageEvent::audio_level, "0.987"), event_call(PageEvent::hud_state, R"({"phase":"done"})"),
          event_call(PageEvent::history_updated, "")})
        EXPECT_STREQ(other.body, level.body);
    const PageCall answer = resolve_call(json(1), CommandAnswer::resolve("null"));
    EXPECT_STREQ(resolve_call(json(2), CommandAnswer::resolve(R"({"x":[1,2]})")).body, answer.body);
    EXPECT_STREQ(resolve_call(json("k"), CommandAnswer::resolve("7")).body, answer.body);
}

TEST(WindowInfoScript, TellsTheLabelAndThePlatform) {
    EXPECT_EQ(window_info_script("hud"),
              R"(window.__vornask=Object.freeze({label:"hud",platform:"linux"});)");
}

}  // namespace
}  // namespace vornask
