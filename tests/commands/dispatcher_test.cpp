/*
 * Checks which names the dispatcher takes, how bad arguments are refused and how a command's
 * result, error or exception turns into an answer. DispatcherTest uses the program's own command
 * table over fakes, while FrameTest registers a small table that forces each outcome. For an
 * unknown name handle_invoke returns false and the reply is not called, which call() reports as no
 * answer at all. A known name is answered even before register_commands has run, with a rejection.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "call.h"
#include "core/log.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

using json = nlohmann::json;

class DispatcherTest : public ::testing::Test {
protected:
    // Records exits, events and shown windows instead of acting on them, so a test can also prove
    // that nothing happened.
    FakeApp app;
    TaskPool pool;
    std::unique_ptr<AppState> state = memory_state();
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
};

TEST_F(DispatcherTest, KnowsExactlyTheseCommandsEachOnce) {
    // Compared as a whole set, so a command that is added, removed or renamed fails here until
    // this list follows.
    const std::set<std::string_view> expected = {
        "get_settings", "save_settings", "default_prompts", "list_history", "history_stats",
        "quit_app", "delete_history", "clear_history", "test_stt", "test_llm",
        "list_input_devices", "list_running_apps", "test_microphone", "test_all_microphones",
        "open_mic_privacy", "start_hotkey_capture", "stop_hotkey_capture", "record_button",
        "review_apply", "review_cancel", "get_logs", "get_autostart", "set_autostart",
        "app_info", "account_status", "account_rules", "account_send_code",
        "account_register", "account_login", "account_reset_password", "account_logout",
        "account_overview", "main_ready"};
    auto names = command_names();
    // A set swallows duplicates, so only comparing its size with that of the full list can reveal
    // a repeated name.
    const std::set<std::string_view> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct, expected);
    EXPECT_EQ(names.size(), distinct.size()) << "a name in the table twice";
}

// A row without a body would answer every call as a crash.
TEST_F(DispatcherTest, EveryCommandHasABody) {
    for (const CommandDef& def : command_table()) EXPECT_TRUE(def.call) << def.name;
}

TEST_F(DispatcherTest, LeavesUnknownNamesToTheShell) {
    // Names must match exactly. A different case or a space at either end makes another name, and
    // `quit` does not stand for quit_app.
    for (const char* name : {"", "Get_settings", "get_settings ", " main_ready", "quit", "__set_theme"}) {
        bool answered = false;
        // Built by hand instead of through call(), so that the test can see whether the reply was
        // called for a name that was turned down.
        Invocation inv{name, json::object(), "main", [&](CommandAnswer) { answered = true; }};
        EXPECT_FALSE(dispatcher.handle_invoke(std::move(inv))) << '"' << name << '"';
        EXPECT_FALSE(answered) << name;
    }
    // Had `quit` been taken for quit_app, an exit would be recorded here.
    EXPECT_TRUE(app.exits.empty());
}

// Start-up registers the commands once it has built the state. A page that
// calls before then is told so, and nothing runs; names that are no command
// stay the shell's.
TEST(DispatcherBeforeStartUp, AnswersEveryCommandThatTheProgramHasNotStarted) {
    FakeApp app;
    // With a window waiting, a main_ready that ran too early would show it and be noticed in
    // `shown` below.
    app.main_window_pending = true;
    TaskPool pool;
    Dispatcher dispatcher(pool);
    for (std::string_view name : command_names()) {
        auto answer = call(dispatcher, std::string(name));
        ASSERT_TRUE(answer) << name;
        EXPECT_FALSE(answer->ok) << name;
        EXPECT_EQ(answer->body, "程序还没有启动完成") << name;
    }
    // Being unregistered does not widen the names: an unknown one is still not handled, rather
    // than told to wait.
    EXPECT_FALSE(call(dispatcher, "Get_settings"));
    EXPECT_TRUE(app.exits.empty());
    EXPECT_EQ(app.shown, 0);

    auto state = memory_state();
    // The same dispatcher object starts to work once it is registered. The window is still
    // pending, so the refused main_ready earlier did not use it up.
    dispatcher.register_commands({app, *state, app.dictation()});
    auto ready = call(dispatcher, "main_ready");
    ASSERT_TRUE(ready && ready->ok);
    EXPECT_EQ(app.shown, 1);
}

struct ArgCase {
    const char* command;
    const char* args;
    const char* rejection;
};

// A missing key, a wrong type and a number out of range each have their own wording. The test_stt
// row with `{}` lacks both keys but names `stt`, the first one read. The list_history rows that
// fail on `limit` leave out `apps`, which may be absent. Settings sent as the string \"{}\" are
// refused, as JSON inside a string is not unpacked.
TEST_F(DispatcherTest, RejectsBadArgumentsBeforeAnyWork) {
    const ArgCase cases[] = {
        {"list_history", R"({"apps":[],"limit":200})",
         "invalid args `query` for command `list_history`: command list_history missing required key query"},
        {"list_history", R"({"query":"","apps":"wechat.exe","limit":200})",
         "invalid args `apps` for command `list_history`: invalid type: string \"wech…\", expected a sequence"},
        {"list_history", R"({"query":"","limit":-1})",
         "invalid args `limit` for command `list_history`: invalid value: integer `-1`, expected u32"},
        {"list_history", R"({"query":"","limit":1.5})",
         "invalid args `limit` for command `list_history`: invalid type: floating point `1.5`, expected u32"},
        {"list_history", R"({"query":"","limit":4294967296})",
         "invalid args `limit` for command `list_history`: invalid value: integer `4294967296`, expected u32"},
        {"delete_history", R"({"id":"12"})",
         "invalid args `id` for command `delete_history`: invalid type: string \"12\", expected i64"},
        {"delete_history", R"({"id":3.0})",
         "invalid args `id` for command `delete_history`: invalid type: floating point `3.0`, expected i64"},
        {"history_stats", R"({})",
         "invalid args `since` for command `history_stats`: command history_stats missing required key since"},
        {"record_button", R"({"pressed":1})",
         "invalid args `pressed` for command `record_button`: invalid type: integer `1`, expected a boolean"},
        {"set_autostart", R"({})",
         "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
        {"save_settings", R"({"settings":"{}"})",
         "invalid args `settings` for command `save_settings`: invalid type: string \"{}\", expected struct Settings"},
        {"save_settings", R"({"settings":5})",
         "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected struct Settings"},
        {"save_settings", R"({"settings":null})",
         "invalid args `settings` for command `save_settings`: invalid type: null, expected struct Settings"},
        {"save_settings", R"({})",
         "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
        // The blocking commands read their arguments on the pool by the same rules.
        {"test_microphone", R"({})",
         "invalid args `device` for command `test_microphone`: command test_microphone missing required key device"},
        {"test_microphone", R"({"device":null})",
         "invalid args `device` for command `test_microphone`: invalid type: null, expected a string"},
        {"test_stt", R"({})",
         "invalid args `stt` for command `test_stt`: command test_stt missing required key stt"},
        {"test_stt", R"({"stt":{}})",
         "invalid args `provider` for command `test_stt`: command test_stt missing required key provider"},
        {"test_stt", R"({"stt":{},"provider":5})",
         "invalid args `provider` for command `test_stt`: invalid type: integer `5`, expected a string"},
        {"test_llm", R"({"settings":[],"sample":7})",
         "invalid args `sample` for command `test_llm`: invalid type: integer `7`, expected a string"},
        {"account_reset_password", R"({"email":"a@b.c","password":"x"})",
         "invalid args `code` for command `account_reset_password`: command account_reset_password missing required key code"},
        {"review_apply", R"({"text":false})",
         "invalid args `text` for command `review_apply`: invalid type: boolean `false`, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer = call(dispatcher, c.command, json::parse(c.args));
        ASSERT_TRUE(answer) << c.command;
        EXPECT_FALSE(answer->ok) << c.command << " " << c.args;
        EXPECT_EQ(answer->body, c.rejection) << c.command << " " << c.args;
    }
    // Checked after all the rows: no refused call, such as the ones for record_button or
    // save_settings, sent an event or asked for an exit.
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.exits.empty());
}

TEST_F(DispatcherTest, MainReadyShowsThePendingWindowOnce) {
    app.main_window_pending = true;
    // The first call shows the window and clears the flag, so the second finds nothing pending.
    // Both are answered with null, so calling again is no error for the page.
    for (int i = 0; i < 2; ++i) {
        auto answer = call(dispatcher, "main_ready");
        ASSERT_TRUE(answer && answer->ok);
        EXPECT_EQ(answer->body, "null");
    }
    EXPECT_EQ(app.shown, 1);
    EXPECT_FALSE(app.main_window_pending);
}

// The `extra` key is not an argument of this command and must not stop it.
TEST_F(DispatcherTest, MainReadyShowsNothingWhenNotPending) {
    // Started hidden, or the fallback came first.
    auto answer = call(dispatcher, "main_ready", json::parse(R"({"extra":1})"));
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(app.shown, 0);
}

// The fake application only notes the exit code, so the test process carries on.
TEST_F(DispatcherTest, QuitAppAsksForExitCodeZero) {
    auto answer = call(dispatcher, "quit_app");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(app.exits, std::vector<int>{0});
}

TEST_F(DispatcherTest, GetLogsGivesTheRingOldestFirst) {
    // Has to be in place before the first log line: the expected body is exact, so the ring may
    // hold only these two lines and their time must read 12:00:00.
    LogCapture capture;
    log_info("第一行");
    log_warn("second \"quoted\"");
    auto answer = call(dispatcher, "get_logs");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->body,
              R"(["12:00:00 [INFO] 第一行","12:00:00 [WARN] second \"quoted\""])");
}

// The arguments themselves are fine, even the empty `stt` object, so the text comes from the work
// and lacks the `invalid args` frame.
TEST_F(DispatcherTest, ABlockingCommandRejectsWithItsWorksOwnMessage) {
    // No login is stored in this process, so the builtin service cannot be tested.
    auto answer = call(dispatcher, "test_stt", json::parse(R"({"stt":{},"provider":"builtin"})"));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务");
}

// A table of made-up commands shows how the blocking frame answers.
class FrameTest : public ::testing::Test {
protected:
    struct WordArgs {
        std::string word;
        static constexpr auto fields() { return std::tuple{arg_field("word", &WordArgs::word)}; }
    };
    // The plus sign turns each lambda into a plain function pointer. A template parameter written
    // as a function pointer cannot be deduced from the lambda itself.
    static std::vector<CommandDef> table() {
        std::vector<CommandDef> defs;
        defs.push_back(command("ok_job", CommandRun::async_fallible,
                               +[](const CommandContext&, WordArgs a) -> Result<std::string> {
                                   // A body returns finished JSON text, so a string result has to
                                   // bring its own quotes: 好 is answered as \"好\".
                                   return compact_json(json(a.word));
                               }));
        defs.push_back(command("failing_job", CommandRun::async_fallible,
                               +[](const CommandContext&) -> Result<std::string> { return fail("没有登录"); }));
        defs.push_back(command("crashing_job", CommandRun::async_fallible,
                               +[](const CommandContext&) -> Result<std::string> {
                                   // The quotes inside the message make the test cover escaping as
                                   // well.
                                   throw std::runtime_error("boom \"here\"");
                               }));
        defs.push_back(command("crashing_list", CommandRun::async_list,
                               +[](const CommandContext&) -> Result<std::string> { throw 42; }));
        // This one throws like crashing_job, but its run kind is sync, which leads to a different
        // rejection text.
        defs.push_back(command("sync_crash", CommandRun::sync, +[](const CommandContext&) -> Result<std::string> {
            throw std::runtime_error("never here");
        }));
        return defs;
    }
    FakeApp app;
    TaskPool pool;
    std::unique_ptr<AppState> state = memory_state();
    // The lambda runs while the members are being initialised, so `app`, `pool` and `state` must
    // be declared above. Passing table() registers the made-up commands in place of the program's
    // own.
    Dispatcher dispatcher = [this] {
        Dispatcher d(pool);
        d.register_commands({app, *state, app.dictation()}, table());
        return d;
    }();
};

// One dispatcher goes through all the outcomes in turn, so each step also shows that the crash
// before it did no lasting harm.
TEST_F(FrameTest, ResolvesRejectsAndSurvivesCrashes) {
    LogCapture capture;
    auto ok = call(dispatcher, "ok_job", json::parse(R"({"word":"好"})"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    EXPECT_EQ(ok->body, "\"好\"");

    auto failed = call(dispatcher, "failing_job");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->body, "没有登录");

    auto crashed = call(dispatcher, "crashing_job");
    ASSERT_TRUE(crashed);
    EXPECT_FALSE(crashed->ok);
    // The task's number is left open, since the test does not control it; only the text around it
    // is compared.
    EXPECT_TRUE(crashed->body.starts_with("task ")) << crashed->body;
    EXPECT_TRUE(crashed->body.ends_with(" panicked with message \"boom \\\"here\\\"\"")) << crashed->body;

    auto list = call(dispatcher, "crashing_list");
    ASSERT_TRUE(list);
    // A crash in an async_list command does not reach the page as a failure: it gets an empty list
    // and a successful answer.
    EXPECT_TRUE(list->ok);
    EXPECT_EQ(list->body, "[]");

    // Each crash was logged as the program's error line; the process goes on.
    int errors = 0;
    for (auto& line : capture.messages())
        if (line.starts_with("[ERROR] 程序出错：")) ++errors;
    // One line each for crashing_job and crashing_list. The failing_job returned an error instead
    // of throwing and is not counted, and sync_crash has not run yet.
    EXPECT_EQ(errors, 2);

    auto sync_crash = call(dispatcher, "sync_crash");
    ASSERT_TRUE(sync_crash);
    EXPECT_FALSE(sync_crash->ok);
    // For a sync command the text names the command where the pool's text has a task number, and
    // the message is added without quotes.
    EXPECT_EQ(sync_crash->body, "程序出错：command sync_crash: never here");

    // Three crashes later a normal command still works, and an empty word is a valid argument.
    auto again = call(dispatcher, "ok_job", json::parse(R"({"word":""})"));
    ASSERT_TRUE(again && again->ok);
}

}  // namespace
}  // namespace vornask
