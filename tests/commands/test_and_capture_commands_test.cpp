// The test commands and the hotkey capture commands as the pages call them:
// JSON arguments in, the dispatcher's answer out.
#include <gtest/gtest.h>

#include <algorithm>

#include "call.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "fakes/fake_http_server.h"
#include "hotkey/hook_state.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Keys in the order the answer wrote them.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

class TestCommands : public ::testing::Test {
protected:
    fakes::FakeHttpServer server;
    FakeApp app;
    TaskPool pool;
    // The state starts from the default settings, so the addresses and keys the server sees come
    // from the arguments of the call.
    std::unique_ptr<AppState> state = memory_state();
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
};

TEST_F(TestCommands, SttTestsTheChannelNamedWithThePagesValues) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":""})"));
    // Not the active provider, and never saved: the page's values are used.
    json args = {{"stt",
                  {{"provider", "groq"},
                   {"channels",
                    {{"custom",
                      {{"baseUrl", server.base_url() + "/v1"}, {"apiKey", "sk-page"}, {"protocol", "http"}}}}}}},
                 {"provider", "custom"}};
    auto answer = call(dispatcher, "test_stt", args);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->body;
    // Parsed as ordered_json because plain json sorts its keys, which would hide the order that
    // keys_of() checks.
    nlohmann::ordered_json result = nlohmann::ordered_json::parse(answer->body);
    EXPECT_EQ(keys_of(result), (std::vector<std::string>{"protocol", "endpoint", "steps", "text"}));
    EXPECT_EQ(result["protocol"], "http");
    EXPECT_EQ(result["endpoint"], server.base_url() + "/v1/audio/transcriptions");
    ASSERT_EQ(result["steps"].size(), 1u);
    EXPECT_EQ(keys_of(result["steps"][0]), (std::vector<std::string>{"label", "detail", "ms"}));
    // The step may well take 0 ms against a local server, so the check asks only for a whole
    // number that is not negative.
    EXPECT_TRUE(result["steps"][0]["ms"].is_number_unsigned());
    EXPECT_EQ(result["text"], "");
    // ASSERT, since the next line indexes the first request; a count of one also shows that
    // nothing was sent twice.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-page");
}

TEST_F(TestCommands, SttTestsAChannelUnderAKeyOfThePagesOwn) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":""})"));
    // No preset's key: its own channel, uploaded to even when it says "stream".
    json args = {{"stt", {{"channels", {{"mine", {{"baseUrl", server.base_url() + "/v1"},
                                                  {"apiKey", "sk-mine"},
                                                  {"protocol", "stream"}}}}}}},
                 {"provider", "mine"}};
    auto answer = call(dispatcher, "test_stt", args);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->body;
    // The answer says "http" although the page's channel said "stream", and the single request
    // below shows that the upload route was used.
    EXPECT_EQ(nlohmann::json::parse(answer->body)["protocol"], "http");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-mine");
}

TEST_F(TestCommands, SttRejectsWithTheWorksMessageUnchanged) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(401, R"({"error":"bad key"})"));
    json args = {{"stt", {{"channels", {{"custom", {{"baseUrl", server.base_url() + "/v1"},
                                                    {"apiKey", "k"},
                                                    {"protocol", "http"}}}}}}},
                 {"provider", "custom"}};
    auto answer = call(dispatcher, "test_stt", args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    // The message names the 401 but leaves out the server's own "bad key". The body of a rejection
    // is the message itself, not JSON.
    EXPECT_EQ(answer->body, "Key 无效（401）");
}

TEST_F(TestCommands, LlmPolishesTheSampleWithThePagesSettings) {
    const std::string polished = "今天下午三点在二号会议室开会，请大家准时参加，不要迟到。";
    server.route("POST", "/v1/chat/completions",
                 FakeReply::json(200, json{{"choices", {{{"message", {{"content", polished}}}}}}}.dump()));
    json args = {{"settings",
                  {{"llm",
                    {{"provider", "custom"},
                     {"baseUrl", server.base_url() + "/v1"},
                     {"apiKey", "sk-llm"},
                     {"model", "m1"}}}}},
                 {"sample", "  开会  "}};
    auto answer = call(dispatcher, "test_llm", args);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->body;
    nlohmann::ordered_json result = nlohmann::ordered_json::parse(answer->body);
    EXPECT_EQ(keys_of(result), (std::vector<std::string>{"text", "elapsedMs"}));
    // Far longer than the sample, and still given back as it came.
    EXPECT_EQ(result["text"], polished);
    EXPECT_TRUE(result["elapsedMs"].is_number_unsigned());
    ASSERT_EQ(server.requests().size(), 1u);
    json sent = json::parse(server.requests()[0].body);
    EXPECT_EQ(sent["model"], "m1");
    // The blanks around the sample are trimmed before it is wrapped: "  开会  " goes out as "开会"
    // between the tags.
    EXPECT_EQ(sent["messages"][1]["content"], "<transcript>\n开会\n</transcript>");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-llm");

    // From here each request gets a 500, so the same arguments that just worked now fail. The
    // message is put together from the status, its standard reason and the body of the reply.
    server.set_handler([](const fakes::FakeRequest&) { return FakeReply::text(500, "down"); });
    auto failed = call(dispatcher, "test_llm", args);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->body, "模型服务返回 500 Internal Server Error：down");
}

// The capture commands work on the program's own hotkey state.
class CaptureCommands : public ::testing::Test {
protected:
    CaptureCommands() {
        EXPECT_TRUE(apply_hotkeys(app.hotkeys(), "RAlt", "RCtrl", true));
        // The sink points back at this fixture. The guard from lock() is a temporary, so the lock
        // is released at the end of the statement.
        app.hotkeys().lock()->sink = [this](HookCode code) { codes.push_back(code); };
    }
    // The sink captures `this`, so it has to go before the fixture does. The other fields are set
    // back to idle, so that no capture, held combination or swallowed key is left behind in the
    // hotkey state.
    ~CaptureCommands() override {
        auto state = app.hotkeys().lock();
        state->sink = nullptr;
        state->capture_deadline.reset();
        state->pending.reset();
        state->swallowed.fill(false);
    }

    // Declared ahead of `app` so that it is destroyed after it: the sink writes here.
    std::vector<HookCode> codes;
    FakeApp app;
    TaskPool pool;
    std::unique_ptr<AppState> state = memory_state();
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
};

TEST_F(CaptureCommands, StartAbortsAHeldHotkeyAndArmsFifteenSeconds) {
    {
        // The block gives the lock back before the command runs, which changes this same state.
        auto state = app.hotkeys().lock();
        state->pending = PendingCombo{0, 0xA5};
        state->swallowed[0xA5] = true;
        // A second key besides the one the pending combination names: clearing that one alone
        // would leave a count of 1 below.
        state->swallowed['A'] = true;
    }
    // The deadline is set at some moment between the two clock readings, so it must lie between
    // before + 15s and after + 15s. If the call takes 3 ms, that window is 3 ms wide, and no
    // guessed tolerance is needed.
    const auto before = HookClock::now();
    auto answer = call(dispatcher, "start_hotkey_capture");
    const auto after = HookClock::now();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->body, "null");
    {
        auto state = app.hotkeys().lock();
        ASSERT_TRUE(state->capture_deadline.has_value());
        EXPECT_GE(*state->capture_deadline, before + 15s);
        EXPECT_LE(*state->capture_deadline, after + 15s);
        EXPECT_FALSE(state->pending.has_value());
        EXPECT_EQ(std::count(state->swallowed.begin(), state->swallowed.end(), true), 0);
    }
    // One code comes out for the held combination, not one for each swallowed key.
    EXPECT_EQ(codes, std::vector<HookCode>{hook_code(HookKind::aborted, RecordingMode::dictation)});
}

TEST_F(CaptureCommands, StopEndsTheCaptureSilentlyAndIsHarmlessWhenIdle) {
    ASSERT_TRUE(call(dispatcher, "start_hotkey_capture"));
    // Round 0 stops the running capture; round 1 finds none running and has to answer the same.
    for (int round = 0; round < 2; ++round) {
        auto answer = call(dispatcher, "stop_hotkey_capture");
        ASSERT_TRUE(answer) << round;
        EXPECT_TRUE(answer->ok) << round;
        EXPECT_EQ(answer->body, "null") << round;
        EXPECT_FALSE(app.hotkeys().lock()->capture_deadline.has_value()) << round;
    }
    // Nothing told the pages or the controller: the page that stopped knows.
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace vornask
