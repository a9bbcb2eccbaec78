/*
 * Checks the review commands, the list of running apps and app_info on a fake desktop. A test
 * offers a review or prepares the fake platform, sends a command through the dispatcher and then
 * reads from the fakes what was inserted, focused or hidden. One review waits at a time: a newer
 * offer takes the place of the older one, and a successful apply or a cancel uses it up. The last
 * test runs the commands over a bare FakeApp with nothing waiting.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "commands/app_state.h"
#include "call.h"
#include "fakes/fake_audio_capture.h"
#include "fakes/fake_dictation_context.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "fakes/fake_desktop.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

using json = nlohmann::json;

struct DictationCommandsTest : ::testing::Test {
    DictationCommandsTest() {
        // Only the sending end is handed on; the receiver goes away with the constructor, so no
        // controller answers in these tests.
        auto [tx, rx] = make_channel<ControllerEvent>();
        state = std::make_unique<AppState>(tx, "/home/u/.config/com.zorvik.win/settings.json",
                                           "/home/u/.config/com.zorvik.win", default_settings(),
                                           open_memory_history_db());
        // Has to come after `state` is made, since the commands are given a reference to it. The
        // context is the one from `desktop`, so what the commands do shows up in the fakes below.
        dispatcher.register_commands({app, *state, desktop.context});
    }

    LogCapture log;
    FakeApp app;
    FakeAudioBackend audio;
    // The HUD and the pages share the application's events, as in the program.
    FakeDictationDesktop desktop{default_settings, app, app.hotkey_cell, audio, &app};
    // This and the next four are short names for parts of `desktop`, so they must be declared
    // after it.
    FakeClock& clock = desktop.clock;
    FakeInsertionPlatform& platform = desktop.platform;
    FakeHudPlatform& hud = desktop.hud_platform;
    FakeCuePlayer& cues = desktop.cues;
    FakeWindowList& windows = desktop.windows;
    std::unique_ptr<AppState> state;
    TaskPool pool;
    Dispatcher dispatcher{pool};
};

TEST_F(DictationCommandsTest, AppInfoTellsVersionDataFolderAndWhetherThisProcessIsElevated) {
    // Only 1 is answered as elevated; 2 gives false just as 0 does.
    const std::pair<int, const char*> cases[] = {{0, "false"}, {1, "true"}, {2, "false"}};
    for (auto [elevation, elevated] : cases) {
        platform.elevation[platform.own] = elevation;
        auto answer = call(dispatcher, "app_info");
        ASSERT_TRUE(answer && answer->ok);
        EXPECT_EQ(answer->body, std::string(R"({"version":"0.1.0","dataDir":"/home/u/.config/com.zorvik.win","elevated":)") +
                                    elevated + "}");
    }
}

TEST_F(DictationCommandsTest, ReviewApplyInsertsOnceAndThenHasNothingWaiting) {
    desktop.review.offer({{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation});
    auto answer = call(dispatcher, "review_apply", {{"text", "确认的文字"}});
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->body, "null");
    EXPECT_EQ(platform.received, "确认的文字");

    // The first apply used up the review, so the same call now has nothing to act on.
    answer = call(dispatcher, "review_apply", {{"text", "again"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, false);
    EXPECT_EQ(answer->body, "没有等待确认的内容");
}

TEST_F(DictationCommandsTest, ReviewApplyRejectsWithTheInsertionsError) {
    // Makes the paste fail in the platform; the page must get that message as it is.
    platform.chord_error = kChordBlockedMessage;
    desktop.review.offer({{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation});
    auto answer = call(dispatcher, "review_apply", {{"text", "x"}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, kChordBlockedMessage);
}

TEST_F(DictationCommandsTest, ReviewCancelRefocusesHidesAndLeavesNothingToApply) {
    desktop.review.offer({{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation});
    auto answer = call(dispatcher, "review_cancel");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->body, "null");
    // The last number of the offered target is the window that gets the focus back.
    EXPECT_EQ(platform.focus_requests, std::vector<WindowId>{0x3c00007});
    EXPECT_EQ(hud.hidden, std::vector<PopupWindow>{PopupWindow::review});
    answer = call(dispatcher, "review_apply", {{"text", "x"}});
    EXPECT_EQ(answer->body, "没有等待确认的内容");
    // Shows that neither the cancel nor the late apply inserted anything.
    EXPECT_EQ(platform.received, "");
}

// Going back to the window waits for the window manager; the calling (UI)
// thread must not wait with it.
TEST_F(DictationCommandsTest, ReviewCancelAnswersOnceTheWindowIsBackWithoutHoldingUpTheCaller) {
    std::promise<void> window_manager;
    // Unlike a plain future, a shared one can be copied into the lambda and waited on more than
    // once.
    auto answers = window_manager.get_future().share();
    // A safety limit: without it a cancel run by the caller would hang here.
    platform.while_focusing = [answers] { answers.wait_for(std::chrono::seconds(60)); };
    desktop.review.offer({{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation});
    // The invocation is put together by hand because call() would wait for the answer, and this
    // test has to look at the state in between.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto answered = answer->get_future();
    Invocation inv{"review_cancel", json::object(), "main",
                   [answer](CommandAnswer a) { answer->set_value(std::move(a)); }};
    ASSERT_TRUE(dispatcher.handle_invoke(std::move(inv)));
    // A wait of zero only asks whether the answer is there. Had the cancel run on this thread,
    // handle_invoke would have sat out the 60 seconds and returned with the answer already set.
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "answered before the window was back: the caller waited for it";
    // Lets the focusing finish, after which the answer may come.
    window_manager.set_value();
    ASSERT_EQ(answered.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    CommandAnswer got = answered.get();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.body, "null");
    EXPECT_EQ(platform.focus_requests, std::vector<WindowId>{0x3c00007});
    EXPECT_EQ(hud.hidden, std::vector<PopupWindow>{PopupWindow::review});
}

TEST_F(DictationCommandsTest, AnAnswerNamingAnotherReviewIsRefusedAndTheWaitingOneStays) {
    const PendingReview review{{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation};
    // Reviews are numbered from 1. The second offer replaces the first, so an answer carrying id 1
    // now comes too late.
    EXPECT_EQ(desktop.review.offer(review), 1u);
    EXPECT_EQ(desktop.review.offer(review), 2u);
    const std::pair<const char*, json> late[] = {
        {"review_cancel", {{"id", 1}}},
        {"review_apply", {{"text", "旧的"}, {"id", 1}}},
    };
    for (const auto& [command, args] : late) {
        auto answer = call(dispatcher, command, args);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok) << command;
        EXPECT_EQ(answer->body, "没有等待确认的内容") << command;
    }
    // The refused answers must leave no trace: the popup stays, the focus does not move, and
    // review 2 can still be applied below.
    EXPECT_TRUE(hud.hidden.empty());
    EXPECT_TRUE(platform.focus_requests.empty());

    auto answer = call(dispatcher, "review_apply", {{"text", "新的"}, {"id", 2}});
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(platform.received, "新的");
}

TEST_F(DictationCommandsTest, ReviewCancelWithItsOwnNumberOrNullBehavesAsWithout) {
    // The number restarts with each fixture, so the first offer is review 1. A null id counts as
    // no id, which is how the second round passes although its review is number 2.
    for (json id : {json(1), json(nullptr)}) {
        desktop.review.offer({{"gedit", 4242, 0x3c00007}, InsertMethod::paste, RecordingMode::dictation});
        // Drops what the previous round recorded, so that one entry means this cancel hid the
        // popup.
        hud.hidden.clear();
        auto answer = call(dispatcher, "review_cancel", {{"id", id}});
        ASSERT_TRUE(answer && answer->ok) << id;
        EXPECT_EQ(hud.hidden, std::vector<PopupWindow>{PopupWindow::review});
        // take() finding nothing proves that the cancel used up the review.
        EXPECT_FALSE(desktop.review.take());
    }
}

TEST_F(DictationCommandsTest, ListRunningAppsAnswersTheListAsCompactJson) {
    // The number joins a window to its program, and `exe` is the last part of the path:
    // /usr/bin/gedit is answered as gedit.
    platform.image_paths = {{10, "/usr/lib/firefox-esr/firefox-esr"}, {11, "/usr/bin/gedit"}};
    windows.windows = {{10, "新标签页 — Mozilla Firefox", true, false, false},
                       {11, "a \"quoted\" title", true, false, false}};
    auto answer = call(dispatcher, "list_running_apps");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->body,
              R"([{"exe":"firefox-esr","title":"新标签页 — Mozilla Firefox"},{"exe":"gedit","title":"a \"quoted\" title"}])");
}

TEST(DictationCommandsOnAnEmptyDesktop, AnswerThatNothingIsThere) {
    FakeApp app;
    TaskPool pool;
    auto state = memory_state();
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
    EXPECT_EQ(call(dispatcher, "list_running_apps")->body, "[]");
    // Without an id there is nothing to contradict, so cancelling when no review waits succeeds.
    // With id 1 the same call names a review that is not there and is refused.
    EXPECT_EQ(call(dispatcher, "review_cancel")->body, "null");
    EXPECT_EQ(call(dispatcher, "review_cancel", {{"id", 1}})->body, "没有等待确认的内容");
    EXPECT_EQ(call(dispatcher, "review_apply", {{"text", "x"}})->body, "没有等待确认的内容");
    EXPECT_EQ(json::parse(call(dispatcher, "app_info")->body)["elevated"], false);
}

}  // namespace
}  // namespace vornask
