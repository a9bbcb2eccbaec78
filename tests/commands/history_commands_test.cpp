/*
 * Checks the commands that list, count, delete and clear dictation history, from the JSON
 * arguments a page sends to the exact JSON text it gets back. The fixture writes rows straight
 * into an in-memory history with record_history, then sends commands through the dispatcher, so
 * writing and reading meet only in state->history_db. Rows are numbered from 1 in the order they
 * are added, and the tests name them by those ids. One test holds the history's lock itself to
 * show which thread does the waiting.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "commands/app_state.h"
#include "call.h"
#include "fake_app.h"

namespace vornask {
namespace {

using json = nlohmann::json;

class HistoryCommandsTest : public ::testing::Test {
protected:
    // The state must exist before register_commands, which is handed a reference to it. Neither
    // path exists on disk; the settings are passed in and the history lives in memory, so each
    // test starts with no rows and its first row gets id 1.
    HistoryCommandsTest() {
        auto [tx, rx] = make_channel<ControllerEvent>();
        state = std::make_unique<AppState>(tx, "/nonexistent/settings.json", "/nonexistent",
                                           default_settings(), open_memory_history_db());
        dispatcher.register_commands({app, *state, app.dictation()});
    }

    // Goes round the dispatcher, so a test can fill the history without relying on the commands it
    // checks. The fixed 1200 ms of audio makes the expected totals easy to derive: two rows give
    // an audioMs of 2400. The cap of 100 is far above what the tests add, so no row is pruned
    // here.
    void add(const std::string& app_exe, const std::string& text, std::int64_t at) {
        HistoryEntry e;
        e.created_at = at;
        e.mode = "dictation";
        e.app_exe = app_exe;
        e.raw_text = text;
        e.final_text = text;
        e.audio_ms = 1200;
        e.stt_ms = 300;
        e.status = "ok";
        record_history(state->history_db, 100, e, app);
    }

    FakeApp app;
    TaskPool pool;
    // Built from pool, so pool has to stay declared above it.
    Dispatcher dispatcher{pool};
    std::unique_ptr<AppState> state;
};

// Compares the whole body as text, because parsing it first would lose the key order. The row
// stamped 2000 comes before the one stamped 1000. The empty selection and the llmMs of 0 are
// fields that add leaves unset, and they still have to appear in the answer.
TEST_F(HistoryCommandsTest, ListsRowsNewestFirstInThePagesKeyOrder) {
    add("WeChat.exe", "你好", 1000);
    add("code", "50% done", 2000);
    auto answer = call(dispatcher, "list_history", json::parse(R"({"query":"","limit":200})"));
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
    EXPECT_EQ(answer->body,
              R"([{"id":2,"createdAt":2000,"mode":"dictation","appExe":"code","rawText":"50% done",)"
              R"("finalText":"50% done","selection":"","audioMs":1200,"sttMs":300,"llmMs":0,)"
              R"("status":"ok","error":""},)"
              R"({"id":1,"createdAt":1000,"mode":"dictation","appExe":"WeChat.exe","rawText":"你好",)"
              R"("finalText":"你好","selection":"","audioMs":1200,"sttMs":300,"llmMs":0,)"
              R"("status":"ok","error":""}])");
}

// A missing, null or empty app list searches the text alone, so "微信" finds only row 2. Naming
// "wechat.exe" also brings in row 1, whose text does not match but whose app does, whatever its
// letter case, which gives 2 then 1. A limit of 0 gives no rows, and blanks around the query are
// ignored.
TEST_F(HistoryCommandsTest, TheAppListIsOptionalAndWidensTheSearch) {
    add("WeChat.exe", "你好", 1000);
    add("code", "微信 message", 2000);
    add("code", "other", 3000);
    struct Case {
        const char* args;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {R"({"query":"微信","limit":200})", {2}},
        {R"({"query":"微信","apps":null,"limit":200})", {2}},
        {R"({"query":"微信","apps":[],"limit":200})", {2}},
        {R"({"query":"微信","apps":["wechat.exe"],"limit":200})", {2, 1}},
        {R"({"query":"","limit":0})", {}},
        {R"({"query":"  other  ","limit":200})", {3}},
    };
    for (const auto& c : cases) {
        auto answer = call(dispatcher, "list_history", json::parse(c.args));
        ASSERT_TRUE(answer && answer->ok) << c.args;
        std::vector<std::int64_t> ids;
        for (const auto& row : json::parse(answer->body)) ids.push_back(row["id"].get<std::int64_t>());
        EXPECT_EQ(ids, c.ids) << c.args;
    }
}

// A command that waits for the history's lock (held here by the test, as by
// a long search or a writer) leaves the calling UI thread free and answers
// once it can.
TEST_F(HistoryCommandsTest, EveryHistoryCommandWaitsOffTheCallingThread) {
    // The order matters, since all cases share one row: listing and counting need it present, so
    // deleting and clearing come last. A null answer marks the listing, which is checked by its
    // number of rows because its body contains the current time.
    struct Case {
        const char* command;
        const char* args;
        const char* answer;
    } cases[] = {
        {"list_history", R"({"query":"abc","limit":200})", nullptr},
        {"history_stats", R"({"since":-5})", R"({"count":1,"chars":3,"audioMs":1200})"},
        {"delete_history", R"({"id":1})", "null"},
        {"clear_history", "{}", "null"},
    };
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    add("code", "abc", now);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Shared with the callback, so the promise outlives this loop step if an assertion ends
        // the test before the command has answered.
        auto answered = std::make_shared<std::promise<CommandAnswer>>();
        auto answer = answered->get_future();
        // Declared outside the block that holds the lock. The destructor of a future from
        // std::async waits for its thread, so on a failed assertion the lock is released first and
        // a thread stuck on it can finish.
        std::future<bool> handled;
        {
            auto held = state->history_db.lock();
            handled = std::async(std::launch::async, [&] {
                return dispatcher.handle_invoke(
                    Invocation{c.command, json::parse(c.args), "main",
                               [answered](CommandAnswer a) { answered->set_value(std::move(a)); }});
            });
            // A guard against a hang, not a measure of speed.
            ASSERT_EQ(handled.wait_for(std::chrono::seconds(30)), std::future_status::ready)
                << "the calling thread waited for the history";
            // A name the dispatcher does not handle is never answered: stop here, not at the wait below.
            ASSERT_TRUE(handled.get()) << "not a command";
            // The lock is still held, so the command cannot have run.
            EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        }
        // The lock was released at the end of the block above, so the command can now run and
        // answer.
        ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
        auto got = answer.get();
        ASSERT_TRUE(got.ok) << got.body;
        if (c.answer)
            EXPECT_EQ(got.body, c.answer);
        else
            EXPECT_EQ(json::parse(got.body).size(), 1u);
    }
}

TEST_F(HistoryCommandsTest, DeletingAndClearingLeaveTheStatisticsAndEmitNothing) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    add("code", "abc", now);
    add("code", "de", now + 1);
    // The writer's own "history-updated" events are not the commands'.
    const auto before = app.events().size();

    // An id that matches no row is not an error: the answer is the same null as for a real
    // deletion.
    auto missing = call(dispatcher, "delete_history", json::parse(R"({"id":999})"));
    ASSERT_TRUE(missing && missing->ok);
    EXPECT_EQ(missing->body, "null");
    auto removed = call(dispatcher, "delete_history", json::parse(R"({"id":1})"));
    ASSERT_TRUE(removed && removed->ok);
    auto cleared = call(dispatcher, "clear_history");
    ASSERT_TRUE(cleared && cleared->ok);
    EXPECT_EQ(app.events().size(), before);

    auto rows = call(dispatcher, "list_history", json::parse(R"({"query":"","limit":200})"));
    ASSERT_TRUE(rows && rows->ok);
    EXPECT_EQ(rows->body, "[]");

    // Both rows are gone from the list, yet the totals still count them: 2 entries, 3 + 2
    // characters and 2 × 1200 ms.
    auto stats = call(dispatcher, "history_stats", json::parse(R"({"since":-5})"));
    ASSERT_TRUE(stats && stats->ok);
    EXPECT_EQ(stats->body, R"({"count":2,"chars":5,"audioMs":2400})");
    // The largest signed 64-bit value must be accepted as a start time. It lies after both rows,
    // so the totals are zero rather than an error.
    auto future = call(dispatcher, "history_stats", json::parse(R"({"since":9223372036854775807})"));
    ASSERT_TRUE(future && future->ok);
    EXPECT_EQ(future->body, R"({"count":0,"chars":0,"audioMs":0})");
}

}  // namespace
}  // namespace vornask
