/*
 * Runs chat_completion and run_llm_test against a local fake server and compares the exact request
 * sent and the exact message the user would read. AccountFixture supplies the server and the
 * account; custom() points the settings at that server, and each test then scripts the reply
 * through a route or a handler. Custom services are judged by their raw status and body, while the
 * builtin service also reads and changes account state: the login token and the availability
 * flags. Those flags last from call to call, so the order of calls matters in the builtin tests.
 */
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "llm/polish.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;
using json = nlohmann::ordered_json;

std::string answer(std::string_view content) {
    // nlohmann reads a braced list of pairs that start with a string as an object, so choices
    // needs the explicit json::array to come out as a list with one object in it.
    json reply = {{"id", "x"}, {"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}};
    return reply.dump();
}

class Chat : public AccountFixture {
protected:
    LlmSettings custom() {
        LlmSettings llm = default_llm_settings();
        llm.provider = LlmProvider::custom;
        llm.base_url = server.base_url() + "/v1";
        // The spaces around the model and the key are deliberate: the request test expects both
        // trimmed, as "qwen" and "Bearer sk-x".
        llm.model = " qwen ";
        llm.api_key = " sk-x ";
        llm.temperature = 0.3f;
        llm.timeout_secs = 30;
        return llm;
    }
};

TEST_F(Chat, SendsTheRequestWithExtraParametersAndCleansTheAnswer) {
    server.route("POST", "/v1/chat/completions", FakeReply::json(200, answer("<think>嗯</think>\n好的")));
    LlmSettings llm = custom();
    // Each key takes a different path: top_p is new and goes to the end, temperature replaces the
    // 0.3 from the settings, and stream and messages are ignored because the client sets those
    // itself.
    llm.extra_body = R"({"top_p":0.5,"temperature":1,"stream":true,"messages":[]})";
    auto r = chat_completion(account, llm, "SYS", "USR");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, "好的");
    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-x");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The body is compared as text, so the order of the keys is checked as well as their values.
    EXPECT_EQ(request.body,
              R"({"model":"qwen","messages":[{"role":"system","content":"SYS"},{"role":"user","content":"USR"}],"temperature":1,"stream":false,"top_p":0.5})");
}

TEST_F(Chat, CustomServiceFailuresAreWorded) {
    // 350 bytes are more than the message quotes: the first 300 are kept and an ellipsis marks the
    // cut.
    std::string long_body(350, 'e');
    std::string name = "大模型渠道（127.0.0.1:" + std::to_string(server.port()) + "）";
    struct Case {
        FakeReply reply;
        std::string expected;
    } cases[] = {
        {FakeReply::text(404, long_body), "模型服务返回 404 Not Found：" + std::string(300, 'e') + "…"},
        {FakeReply::json(401, R"({"error":{"message":"bad key"}})"),
         R"(模型服务返回 401 Unauthorized：{"error":{"message":"bad key"}})"},
        {FakeReply::text(200, "<html>login</html>"), "模型返回的不是 JSON：<html>login</html>"},
        {FakeReply::json(200, R"({"choices":[{"text":"legacy"}]})"),
         R"(模型返回里没有 content：{"choices":[{"text":"legacy"}]})"},
        {FakeReply::truncated(200, answer("long answer"), 10), "读取模型输出失败：连接在响应结束前断开了"},
        {FakeReply::reset(), "连接" + name + "失败：连接被断开，稍后再试"},
        {FakeReply::closed(), "连接" + name + "失败：网络不通，检查一下网络或代理设置"},
    };
    for (auto& c : cases) {
        // The handler is replaced for each case and holds c by reference, which is valid because
        // the call below finishes while the case array is still alive.
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        auto r = chat_completion(account, custom(), "s", "u");
        ASSERT_FALSE(r.has_value()) << c.expected;
        EXPECT_EQ(r.error(), c.expected);
    }
}

TEST_F(Chat, SettingsProblemsStopBeforeAnyRequest) {
    struct Case {
        std::function<void(LlmSettings&)> change;
        std::string expected;
    } cases[] = {
        {[](LlmSettings& l) { l.model = " "; }, "还没填大模型的服务地址和模型（设置 → 大模型）"},
        {[](LlmSettings& l) { l.base_url = "ftp://x"; }, "服务地址需要以 http:// 或 https:// 开头：ftp://x"},
        {[](LlmSettings& l) { l.extra_body = "[1]"; }, "额外请求参数必须是 JSON 对象"},
        {[](LlmSettings& l) { l.extra_body = R"({"top_p":9e1000})"; },
         "额外请求参数不是合法 JSON：number overflow parsing '9e1000'"},
        {[](LlmSettings& l) { l.provider = LlmProvider::builtin; },
         "还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的润色和改写"},
    };
    for (const auto& c : cases) {
        // Each case starts from settings that work and breaks one of them, so the error can come
        // from that change alone. The builtin case fails because this test does not log in.
        LlmSettings llm = custom();
        c.change(llm);
        auto r = chat_completion(account, llm, "s", "u");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.expected);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Chat, BuiltinUnavailableTurnsTheFlagOff) {
    log_in_as("tok");
    // The second flag is the one for polishing. Unreported still lets a request go out, and the
    // 503 then turns it to no, while the first flag keeps its yes.
    account.set_builtin_services(Availability::yes, Availability::unreported);
    LlmSettings llm = default_llm_settings();
    llm.extra_body = "not even json";  // the builtin service takes no extra parameters
    server.route("POST", "/v1/chat/completions",
                 FakeReply::json(503, R"({"error":{"code":"service_unavailable"}})"));
    auto r = chat_completion(account, llm, "s", "u");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Vornask 服务端暂时不可用（503），稍后再试");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer tok");
    EXPECT_EQ(account.builtin_services(), (BuiltinServices{Availability::yes, Availability::no}));
    // The flag now says no, so this call ends before it reaches the network: the server's count
    // stays at one and the wording points to the user's own service instead.
    auto again = chat_completion(account, llm, "s", "u");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Vornask 服务端还没开通润色和改写，可以先在 设置 → 大模型 里用自己的服务");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Chat, BuiltinErrorsUseTheServersWording) {
    LlmSettings llm = default_llm_settings();
    struct Case {
        FakeReply reply;
        const char* expected;
        bool still_logged_in;
    } cases[] = {
        {FakeReply::json(503, R"({"error":{"code":"service_unavailable","message":"明天再来"}})"),
         "明天再来", true},
        {FakeReply::json(429, R"({"error":{"message":"今天的次数用完了"}})"), "今天的次数用完了", true},
        {FakeReply::json(401, "{}"), "Vornask 登录已失效，请到 设置 → 账号 重新登录", false},
    };
    for (auto& c : cases) {
        // A refused service from the case before is forgotten.
        account.set_builtin_services(Availability::unreported, Availability::unreported);
        // Logging in again for each case makes still_logged_in show what this reply did to the
        // token: a 503 or 429 keeps it, a 401 drops it.
        log_in_as("tok");
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        auto r = chat_completion(account, llm, "s", "u");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.expected);
        EXPECT_EQ(account.current_token().has_value(), c.still_logged_in) << c.expected;
    }
}

TEST_F(Chat, AServerThatNeverAnswersEndsAfterTheMinimumLimit) {
    // The server gives no reply at all, so only the client's own limit can end the call, and the
    // test takes about five seconds.
    server.route("POST", "/v1/chat/completions", FakeReply::never());
    LlmSettings llm = custom();
    llm.timeout_secs = 1;  // raised to 5 s
    auto r = chat_completion(account, llm, "s", "u");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "连接大模型渠道（127.0.0.1:" + std::to_string(server.port()) +
                             "）失败：等待响应超时，稍后再试");
}

TEST_F(Chat, TheTestPolishesTheSampleWithTheGlossary) {
    server.route("POST", "/v1/chat/completions", FakeReply::json(200, answer("```\n整理后\n```")));
    Settings settings = default_settings();
    settings.llm = custom();
    // The test run has to work while polishing is switched off, so that settings can be tried
    // before they are turned on.
    settings.llm.enabled = false;
    settings.stt.hotwords = "词一，词二";
    auto run = run_llm_test(account, settings, "  样例  ");
    ASSERT_TRUE(run.has_value()) << run.error();
    auto result = std::optional(llm_test_result_json(*run));
    EXPECT_EQ((*result)["text"], "整理后");
    // Only the type is checked, since the elapsed time differs from run to run.
    EXPECT_TRUE((*result)["elapsedMs"].is_number_unsigned());
    // The order of the keys is part of the result, so text has to come first.
    EXPECT_EQ(result->begin().key(), "text");
    json sent = json::parse(server.requests().at(0).body);
    EXPECT_EQ(sent["messages"][0]["content"],
              std::string(default_dictation_prompt()) + "\n术语表：词一、词二");
    EXPECT_EQ(sent["messages"][1]["content"], "<transcript>\n样例\n</transcript>");

    // From here the handler answers in place of the route set above.
    server.set_handler([](const fakes::FakeRequest&) { return FakeReply::text(500, "down"); });
    auto failed = run_llm_test(account, settings, "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "模型服务返回 500 Internal Server Error：down");
}

}  // namespace
}  // namespace vornask
