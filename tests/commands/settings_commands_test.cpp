/*
 * Checks saving settings from the command down to its effects: the file, the settings in memory,
 * the events sent to pages, the hotkey state and the pruning of history. A save that passes its
 * checks answers first and leaves pruning to a background trim, so tests call history_trims.wait()
 * before they look at rows or at the "history-updated" event. A rejected or failed save must leave
 * the file, the settings and the events as they were. The last test covers the commands that read
 * settings and default prompts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "commands/app_state.h"
#include "call.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "hotkey/hook_state.h"
#include "settings/settings_json.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Remembers, for each event, the history limit in force when it went out.
class WatchingApp : public FakeApp {
public:
    // Reads the limit before passing the event on, so the value is the one in force at the moment
    // of sending.
    Result<void> emit(PageEvent event, std::string payload,
                      std::optional<std::string> window) override {
        if (watched) limits_seen.push_back(watched->current_settings.general.history_limit);
        return FakeApp::emit(event, std::move(payload), std::move(window));
    }
    // While null, no limits are recorded. It must be pointed at the new state whenever a test
    // replaces the fixture's.
    AppState* watched = nullptr;
    std::vector<std::uint32_t> limits_seen;
};

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as empty,
// which still differs from "ORIGINAL".
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json settings_value(const Settings& s) {
    std::string text;
    serialize_settings(s, text);
    return json::parse(text);
}

class SaveSettingsTest : public ::testing::Test {
protected:
    // The state gets its settings directly, so the file's text need not be JSON; it only shows
    // whether a save has written. The starting limit of 20 leaves room to lower and raise it. The
    // sink is set after the first apply_hotkeys, so hook_codes holds only what later calls send.
    SaveSettingsTest() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/vornask-save-XXXXXX";
        dir = mkdtemp(pattern);
        settings_path = dir / "settings.json";
        std::ofstream(settings_path) << "ORIGINAL";

        initial = default_settings();
        initial.general.history_limit = 20;
        auto [tx, rx] = make_channel<ControllerEvent>();
        state = std::make_unique<AppState>(tx, settings_path, dir, clone_settings(initial),
                                           open_memory_history_db());
        app.watched = state.get();
        dispatcher.register_commands({app, *state, app.dictation()});

        EXPECT_TRUE(apply_hotkeys(app.hotkeys(), initial.hotkeys.dictation, initial.hotkeys.command,
                                  initial.hotkeys.esc_cancel));
        app.hotkeys().lock()->sink = [this](HookCode code) { hook_codes.push_back(code); };
    }
    // The sink writes to hook_codes, which is declared last and so destroyed first, while app
    // still holds the hotkey cell. Clearing it here leaves nothing that could call into the dead
    // vector.
    ~SaveSettingsTest() override {
        app.hotkeys().lock()->sink = nullptr;
        fs::remove_all(dir);
    }

    // Rows are recorded through quiet, so app.events() holds only what saving causes and tests can
    // compare it whole.
    void add_rows(int n) {
        for (int i = 0; i < n; ++i) {
            HistoryEntry e;
            e.mode = "dictation";
            e.raw_text = e.final_text = "row " + std::to_string(i);
            e.status = "ok";
            record_history(state->history_db, 100, e, quiet);
        }
    }
    // Reads the database directly rather than through a command. A failed query counts as 0 rows,
    // so a test expecting 0 cannot tell the two apart.
    std::size_t rows() {
        auto list = query_history(state->history_db, "", std::nullopt, 1000);
        return list ? list->size() : 0;
    }
    // Sends the complete settings, as the command takes a whole new set and not a list of changes.
    std::optional<CommandAnswer> save(const Settings& s) {
        return call(dispatcher, "save_settings", json{{"settings", settings_value(s)}});
    }
    void expect_nothing_changed(const char* why) {
        EXPECT_EQ(read_file(settings_path), "ORIGINAL") << why;
        EXPECT_EQ(state->current_settings, initial) << why;
        EXPECT_TRUE(app.events().empty()) << why;
    }

    fs::path dir, settings_path;
    Settings initial;
    WatchingApp app;
    FakeApp quiet;  // takes the history writer's own events
    TaskPool pool;
    Dispatcher dispatcher{pool};
    std::unique_ptr<AppState> state;
    std::vector<HookCode> hook_codes;
};

// Lowering the limit from 20 to 5 with 12 rows stored deletes 7 of them, which is what causes the
// second event.
TEST_F(SaveSettingsTest, PruningIsAnnouncedAfterTheSettings) {
    add_rows(12);
    Settings next = clone_settings(initial);
    next.general.history_limit = 5;
    auto answer = save(next);
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
    EXPECT_EQ(answer->body, "null");
    // The answer does not wait for the trim, so without this the second event and the deletions
    // might not have happened yet.
    state->history_trims.wait();

    EXPECT_EQ(app.event_names(), (std::vector<std::string>{"settings-updated", "history-updated"}));
    // The event carries the compact form, while the file holds the indented one, so each is
    // compared with its own serializer.
    std::string compact;
    serialize_settings(next, compact);
    EXPECT_EQ(app.events()[0].payload, compact);
    EXPECT_EQ(app.events()[0].window, std::nullopt);
    // The pages hear of the new settings before the program works with them.
    EXPECT_EQ(app.limits_seen, (std::vector<std::uint32_t>{20, 5}));
    EXPECT_EQ(state->current_settings, next);
    EXPECT_EQ(read_file(settings_path), settings_pretty_json(next));
    EXPECT_EQ(rows(), 5u);
}

// The history's lock may be held for long (here by the test, as by a long
// search): the save answers and announces the settings without waiting for
// it, and the rows go once the lock is free.
TEST_F(SaveSettingsTest, LoweringTheLimitDoesNotWaitForTheHistory) {
    add_rows(12);
    Settings next = clone_settings(initial);
    next.general.history_limit = 5;
    std::optional<CommandAnswer> answer;
    // Declared outside the locked block, so a failed assertion releases the lock before this
    // future's destructor waits for the saving thread.
    std::future<std::optional<CommandAnswer>> saving;
    {
        auto held = state->history_db.lock();
        saving = std::async(std::launch::async, [&] { return save(next); });
        // A guard against a hang, not a measure of speed.
        ASSERT_EQ(saving.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the save waited for the history";
        answer = saving.get();
        // The lock is still held here, so no row can have been deleted and no deletion announced.
        EXPECT_EQ(app.event_names(), (std::vector<std::string>{"settings-updated"}));
    }
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
    state->history_trims.wait();
    EXPECT_EQ(app.event_names(), (std::vector<std::string>{"settings-updated", "history-updated"}));
    EXPECT_EQ(rows(), 5u);
}

// A trim that waits for the history's lock while the limit is lowered and
// raised again keeps what the limit in force then keeps, not what the lower
// one kept.
TEST_F(SaveSettingsTest, ATrimAppliesTheLimitInForceWhenItRuns) {
    add_rows(12);
    Settings lowered = clone_settings(initial);
    lowered.general.history_limit = 5;
    {
        // Holding the lock across both saves keeps a trim started by the first from deleting
        // anything until the limit is back at 20. Only then can it go on, and 20 keeps all 12
        // rows, where 5 would have left 5.
        auto held = state->history_db.lock();
        for (const Settings* s : {&lowered, &initial}) {
            auto answer = save(*s);
            ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
        }
    }
    state->history_trims.wait();
    EXPECT_EQ(state->current_settings.general.history_limit, 20u);
    EXPECT_EQ(rows(), 12u);
}

// A dictation works with the settings in force when it began, whatever is
// saved meanwhile; the next one sees the saved settings.
TEST_F(SaveSettingsTest, AWorkersCopyKeepsTheSettingsItBeganWith) {
    // Taken before the save, as a worker would. The edits below reach into a nested map and a
    // list, so the test would also notice a copy that shared those with the live settings.
    Settings before = state->settings_copy();
    Settings next = clone_settings(initial);
    next.stt.channels["groq"].api_key = "sk-new-key";
    next.rules[0].name = "renamed";
    auto answer = save(next);
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "");
    EXPECT_EQ(before, initial);
    EXPECT_EQ(state->settings_copy(), next);
}

// The cases build on one another: the limit goes 20, 10, 50, 0, 0 over the same three rows.
// Reordering them changes what each should expect.
TEST_F(SaveSettingsTest, OnlyRowsActuallyDeletedAreAnnounced) {
    add_rows(3);
    struct Case {
        std::uint32_t limit;
        std::vector<std::string> events;
        std::size_t rows_left;
    } cases[] = {
        {10, {"settings-updated"}, 3},  // lowered, nothing to delete
        {50, {"settings-updated"}, 3},  // raised
        {0, {"settings-updated", "history-updated"}, 0},
        {0, {"settings-updated"}, 0},  // unchanged
    };
    for (const auto& c : cases) {
        app.limits_seen.clear();
        Settings next = state->settings_copy();
        next.general.history_limit = c.limit;
        // Events pile up across the cases, so only those past this count belong to the current
        // one.
        auto before = app.events().size();
        auto answer = save(next);
        ASSERT_TRUE(answer && answer->ok) << c.limit;
        // Without the wait, a late "history-updated" could be counted in the next case.
        state->history_trims.wait();
        std::vector<std::string> names;
        for (std::size_t i = before; i < app.events().size(); ++i) names.push_back(app.events()[i].name);
        EXPECT_EQ(names, c.events) << c.limit;
        EXPECT_EQ(rows(), c.rows_left) << c.limit;
    }
}

TEST_F(SaveSettingsTest, AFailedCheckChangesNothing) {
    // Where the rejection ends in "：", the rest of the message is the detail of the particular
    // error, so only the start is compared. 1e999 is well-formed JSON but exceeds the largest
    // double, about 1.8e308. In the last case "Ctrl+Space" also covers the left Ctrl key, so
    // dictation would fire first; the message shows the hotkey without its surrounding blanks.
    struct Case {
        const char* name;
        void (*edit)(Settings&);
        const char* rejection;  // exact, or a prefix when it ends in "："
    } cases[] = {
        {"custom provider, extra parameters an array",
         [](Settings& s) { s.llm.provider = LlmProvider::custom; s.llm.extra_body = "[1]"; },
         "额外请求参数必须是 JSON 对象"},
        {"custom provider, extra parameters not JSON",
         [](Settings& s) { s.llm.provider = LlmProvider::custom; s.llm.extra_body = "{oops"; },
         "额外请求参数不是合法 JSON："},
        {"custom provider, extra parameters with a number beyond a double",
         [](Settings& s) { s.llm.provider = LlmProvider::custom; s.llm.extra_body = R"({"a":1e999})"; },
         "额外请求参数不是合法 JSON：number overflow parsing '1e999'"},
        {"the same hotkey twice",
         [](Settings& s) { s.hotkeys.dictation = "RAlt"; s.hotkeys.command = "RAlt"; },
         "听写和改写的快捷键不能相同"},
        {"a dictation hotkey that does not parse",
         [](Settings& s) { s.hotkeys.dictation = "Ctrl+"; },
         "听写快捷键："},
        {"dictation pre-empts command",
         [](Settings& s) { s.hotkeys.dictation = "Ctrl+Space"; s.hotkeys.command = " LCtrl+Space "; },
         "改写快捷键「LCtrl+Space」会被听写快捷键「Ctrl+Space」抢先触发，换一个不重叠的"},
    };
    for (const auto& c : cases) {
        Settings next = clone_settings(initial);
        // A valid change beside the bad one: if a save applied any part before all checks had
        // passed, the comparison with initial would show it.
        next.general.history_limit = 1;
        c.edit(next);
        auto answer = save(next);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(answer->ok) << c.name;
        std::string want = c.rejection;
        if (want.ends_with("："))
            EXPECT_TRUE(answer->body.starts_with(want)) << c.name << ": " << answer->body;
        else
            EXPECT_EQ(answer->body, want) << c.name;
        expect_nothing_changed(c.name);
    }
}

// The array that is rejected for the custom provider is accepted here under the built-in one. For
// the custom provider, blank text counts as no parameters at all, and the ideographic space U+3000
// counts as blank.
TEST_F(SaveSettingsTest, ExtraParametersAreCheckedOnlyForTheCustomProvider) {
    Settings builtin_array = clone_settings(initial);
    builtin_array.llm.provider = LlmProvider::builtin;
    builtin_array.llm.extra_body = "[1]";
    auto first = save(builtin_array);
    ASSERT_TRUE(first && first->ok) << (first ? first->body : "");

    Settings custom_blank = clone_settings(initial);
    custom_blank.llm.provider = LlmProvider::custom;
    custom_blank.llm.extra_body = " \u3000 ";
    auto second = save(custom_blank);
    ASSERT_TRUE(second && second->ok) << (second ? second->body : "");
}

TEST_F(SaveSettingsTest, AFileThatCannotBeWrittenChangesNothing) {
    LogCapture quiet_log;
    // The fixture's dispatcher keeps the state it was started on.
    auto started_on = std::move(state);
    auto [tx, rx] = make_channel<ControllerEvent>();
    // The parent folder does not exist, so the file cannot be created there.
    state = std::make_unique<AppState>(tx, dir / "no-such-folder" / "settings.json", dir,
                                       clone_settings(initial), open_memory_history_db());
    app.watched = state.get();
    Dispatcher unwritable = started_dispatcher(pool, app, *state);
    Settings next = clone_settings(initial);
    next.general.sounds = !next.general.sounds;
    auto answer = call(unwritable, "save_settings", json{{"settings", settings_value(next)}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->body.starts_with("写入设置失败：")) << answer->body;
    // The settings compared are now those of the replacement state, while the file is still the
    // one the fixture wrote.
    expect_nothing_changed("unwritable");
}

TEST_F(SaveSettingsTest, HotkeysAreReboundOnlyWhenTheyChange) {
    // Plants a half-finished key press as a marker: it survives as long as the hotkeys are not
    // applied again. The lock is released when the lambda returns, which the save and the checks
    // below need in order to take it.
    auto arm = [this] {
        auto s = app.hotkeys().lock();
        s->pending = PendingCombo{0, kVkRMenu};
    };
    arm();
    // tap_to_lock sits among the hotkey settings, but changing it alone must not disturb a key
    // press in progress.
    Settings tap_only = clone_settings(initial);
    tap_only.hotkeys.tap_to_lock = !tap_only.hotkeys.tap_to_lock;
    ASSERT_TRUE(save(tap_only)->ok);
    EXPECT_TRUE(app.hotkeys().lock()->pending.has_value());
    EXPECT_TRUE(hook_codes.empty());

    // Starts from the saved settings, not from initial, so esc_cancel is the only difference. The
    // marker is still in place from before; rebinding drops it and reports exactly one aborted
    // dictation to the sink.
    Settings esc = state->settings_copy();
    esc.hotkeys.esc_cancel = !esc.hotkeys.esc_cancel;
    ASSERT_TRUE(save(esc)->ok);
    EXPECT_FALSE(app.hotkeys().lock()->pending.has_value());
    EXPECT_EQ(hook_codes, std::vector<HookCode>{hook_code(HookKind::aborted, RecordingMode::dictation)});
    EXPECT_EQ(app.hotkeys().lock()->esc_cancel, esc.hotkeys.esc_cancel);
}

TEST(SettingsCommands, GetSettingsAndDefaultPrompts) {
    FakeApp app;
    TaskPool pool;
    Settings s = default_settings();
    // Differs from the defaults, so an answer built from default settings would not pass.
    s.hotkeys.dictation = "F9";
    auto state = memory_state(clone_settings(s));
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);

    auto got = call(dispatcher, "get_settings");
    ASSERT_TRUE(got && got->ok);
    std::string compact;
    serialize_settings(s, compact);
    EXPECT_EQ(got->body, compact);

    auto prompts = call(dispatcher, "default_prompts");
    ASSERT_TRUE(prompts && prompts->ok);
    auto value = json::parse(prompts->body);
    ASSERT_TRUE(value.is_object());
    // Checked on the raw text because nlohmann::json sorts object keys when parsing, which would
    // put "command" first.
    EXPECT_EQ(prompts->body.find("{\"dictation\":"), 0u);
    // These sizes count UTF-8 bytes, not characters. Any edit to a default prompt that changes its
    // length has to change the number here too.
    EXPECT_EQ(value["dictation"].get<std::string>().size(), 961u);
    EXPECT_EQ(value["command"].get<std::string>().size(), 481u);
}

}  // namespace
}  // namespace vornask
