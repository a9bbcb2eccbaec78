/*
 * Drives the tray's and the signals' quit, the timed fallbacks and the hotkey pause against a fake
 * app that records events, exits and window shows. The first quit request asks the page and starts
 * a fallback; a second one, or a page that cannot be asked, exits with 0 at once. Timers and the
 * UI thread are run by hand, so a test can look between a timer firing and its posted work
 * running.
 */
#include "app/tray_actions.h"

#include <gtest/gtest.h>

#include "commands/fake_app.h"
#include "hotkey/hook_engine.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/manual_ui_thread.h"

namespace vornask {
namespace {

// Refuses each event, as when there is no main window to receive it, which leaves a quit nobody to
// ask.
class NoWindowApp : public FakeApp {
public:
    Result<void> emit(PageEvent, std::string, std::optional<std::string>) override {
        return fail("没有名为 main 的窗口");
    }
};

TEST(TrayQuit, FirstAsksThePageSecondEndsAtOnce) {
    FakeApp app;
    int fallbacks = 0;
    tray_quit(app, [&] { ++fallbacks; });
    EXPECT_EQ(app.events(), (std::vector<SeenEvent>{{"quit-requested", "null", "main"}}));
    EXPECT_EQ(fallbacks, 1);
    EXPECT_TRUE(app.exits.empty());

    // The app remembers the first request, so this one sends no second event and starts no second
    // fallback.
    tray_quit(app, [&] { ++fallbacks; });
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(app.events().size(), 1u);
}

TEST(TrayQuit, EndsAtOnceWhenThePageCannotBeAsked) {
    NoWindowApp app;
    int fallbacks = 0;
    tray_quit(app, [&] { ++fallbacks; });
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(fallbacks, 0);
}

// kill, systemctl --user stop, Ctrl+C or a closed terminal: the same quit,
// whichever comes second ending the program at once, a tray quit included.
TEST(SignalQuit, TakesTheTraysQuitAndSaysWhichSignalAsked) {
    LogCapture log;
    FakeApp app;
    int fallbacks = 0;
    signal_quit(app, "SIGTERM", [&] { ++fallbacks; });
    EXPECT_EQ(app.events(), (std::vector<SeenEvent>{{"quit-requested", "null", "main"}}));
    EXPECT_EQ(fallbacks, 1);
    EXPECT_TRUE(app.exits.empty());

    signal_quit(app, "SIGINT", [&] { ++fallbacks; });
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(app.events().size(), 1u);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"[INFO] 收到 SIGTERM，退出程序", "[INFO] 收到 SIGINT，退出程序"}));

    // The request is shared between both ways to quit: after the tray has asked, the first signal
    // already counts as the second request.
    FakeApp after_tray;
    tray_quit(after_tray, [] {});
    signal_quit(after_tray, "SIGHUP", [&] { ++fallbacks; });
    EXPECT_EQ(after_tray.exits, std::vector<int>{0});
    EXPECT_EQ(fallbacks, 1);

    NoWindowApp hidden;
    signal_quit(hidden, "SIGTERM", [&] { ++fallbacks; });
    EXPECT_EQ(hidden.exits, std::vector<int>{0});
    EXPECT_EQ(fallbacks, 1);
}

TEST(TrayQuit, TheFallbackEndsTheProgramWhenItsTimeComes) {
    FakeApp app;
    ManualUiThread ui;
    ManualTimers timers;
    start_quit_fallback(app, ui, timers);
    EXPECT_EQ(timers.delays(), std::vector<std::chrono::milliseconds>{kQuitFallback});
    EXPECT_TRUE(app.exits.empty());
    // Firing the timer only posts the exit; it happens once the UI thread runs its queue.
    timers.fire();
    EXPECT_TRUE(app.exits.empty()) << "ended off the UI thread";
    ui.run_posted();
    EXPECT_EQ(app.exits, std::vector<int>{0});
}

TEST(ShowMainFallback, ShowsTheWindowOnlyWhenThePageHasNotAlready) {
    struct Case {
        const char* name;
        bool page_ready_first;
        int shown;
    };
    for (const Case& c : {Case{"page silent", false, 1}, Case{"page ready first", true, 0}}) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        ManualUiThread ui;
        ManualTimers timers;
        start_show_main_fallback(app, ui, timers);
        EXPECT_TRUE(app.main_window_pending);
        EXPECT_EQ(timers.delays(), std::vector<std::chrono::milliseconds>{kShowMainFallback});
        // Stands for the page becoming ready before the timer fires; the posted work then finds
        // nothing pending and shows nothing.
        if (c.page_ready_first) app.main_window_pending = false;
        timers.fire();
        EXPECT_EQ(app.shown, 0) << "shown off the UI thread";
        ui.run_posted();
        EXPECT_EQ(app.shown, c.shown);
        EXPECT_FALSE(app.main_window_pending);
    }
}

TEST(TrayPause, SwitchesTheHotkeysAndCancelsARecording) {
    LogCapture log;
    FakeApp app;
    auto [tx, rx] = make_channel<ControllerEvent>();

    // A hotkey held down at that moment is let go as aborted.
    std::vector<HookCode> hook_codes;
    ASSERT_TRUE(apply_hotkeys(app.hotkeys(), "RAlt", "RCtrl", true));
    {
        // The lock ends with this block, before tray_pause changes the same hotkey state.
        auto s = app.hotkeys().lock();
        s->sink = [&](HookCode code) { hook_codes.push_back(code); };
        s->pending = PendingCombo{0, kVkRMenu};
    }

    tray_pause(app, tx, true);
    EXPECT_FALSE(app.hotkeys().lock()->enabled);
    EXPECT_FALSE(app.hotkeys().lock()->pending.has_value());
    EXPECT_EQ(hook_codes, std::vector<HookCode>{hook_code(HookKind::aborted, RecordingMode::dictation)});
    // Besides the aborted code for the held key, the controller gets an Abort of its own, so a
    // recording under way is cancelled too.
    auto sent = rx.try_recv();
    ASSERT_EQ(sent.status, RecvStatus::ok);
    EXPECT_TRUE(std::holds_alternative<ControllerEvent::Abort>(sent.value->value));

    tray_pause(app, tx, false);
    EXPECT_TRUE(app.hotkeys().lock()->enabled);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::timeout);  // resuming sends nothing
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[INFO] 快捷键已暂停", "[INFO] 快捷键已恢复"}));
    // Still the one code from the pause: resuming reports nothing to the sink.
    EXPECT_EQ(hook_codes.size(), 1u);
    // The sink refers to hook_codes, which is destroyed before app, so it is cleared while both
    // still exist.
    app.hotkeys().lock()->sink = nullptr;
}

}  // namespace
}  // namespace vornask
