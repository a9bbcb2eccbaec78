// Where a finished text goes: into the target, into the review window, or to
// the record button; the row that records it; cancelling on the way; and the
// end every run reports to the controller.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dictation/processing_delivery.h"
#include "processing_desk.h"
#include "support/thread_names.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Each case sets the method in two places, and the rule wins unless it says inherit. With "type"
// in the rule and "paste" in the settings the text is typed; with "inherit" and "type" it is typed
// because the settings say so. The words are matched exactly: "Type" makes nothing typed, whether
// it stands in the rule or in the settings.
TEST(DirectInsertion, TheRuleOrTheSettingsChooseTheMethod) {
    struct Case {
        std::string rule_method;
        std::string setting;
        bool typed;
    };
    const Case cases[] = {
        {"type", "paste", true}, {"paste", "type", false}, {"inherit", "type", true},
        {"inherit", "paste", false}, {"Type", "paste", false}, {"inherit", "Type", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule_method + "/" + c.setting);
        ProcessingDesk desk;
        // The rule has to match the target program or its method would count for nothing.
        // only_rule copies the target's exe name into the rule, so only the method differs from
        // case to case.
        desk.only_rule("").method = RuleMethodChoice::read(c.rule_method);
        desk.settings.insert.method = InsertMethodChoice::read(c.setting);
        desk.run();
        EXPECT_EQ(desk.platform.received, "今天天气不错。");
        // The received text is the same either way, so only the typed chunks tell typing from
        // pasting.
        EXPECT_EQ(desk.platform.typed_chunks.empty(), !c.typed);
    }
}

// The raw field is the transcript before polishing, the same sentence without its full stop. The
// setting changes only what the HUD shows; the row is "ok" in both rounds.
TEST(DirectInsertion, ShowsTheDiffRawOnlyForDictationsWithShowDiffOn) {
    for (bool show_diff : {true, false}) {
        ProcessingDesk desk;
        desk.settings.appearance.show_diff = show_diff;
        desk.run();
        EXPECT_EQ(desk.hud_states().back(),
                  (HudShown{"done", "dictation", "今天天气不错。", "已输入",
                            show_diff ? "今天天气不错" : "", ""}));
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "ok");
    }
}

// An Esc that comes too late to stop the insertion still has to show in the history. If the paste
// went out, the row's error is the cancellation; if the chord was refused, the refusal is the more
// telling error and is kept. Either way the row holds the finished text, and the HUD ends on the
// cancel notice.
TEST(DirectInsertion, CancelledWhileTheTextWentInIsNeverOk) {
    struct Case {
        const char* name;
        std::optional<std::string> chord_error;
        std::string error;
    };
    const Case cases[] = {
        {"sent anyway", std::nullopt, "已取消"},
        {"and failed", kChordBlockedMessage, kChordBlockedMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        // None lets the paste chord through; a message makes the platform refuse it with that
        // message.
        desk.platform.chord_error = c.chord_error;
        // Esc lands while the paste is on its way.
        desk.during_chat = [&] { desk.clock.after(10ms, [&] { desk.press_esc(); }); };
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "error");
        EXPECT_EQ(desk.rows[0].error, c.error);
        EXPECT_EQ(desk.rows[0].final_text, "今天天气不错。");
        EXPECT_EQ(desk.hud_states().back().detail, "已取消");
    }
}

// The order matters because the clipboard comes back only after a delay, here 3000 ms. A row
// written after that wait would reach the history late, so the hook looks at the desktop at the
// moment the row is recorded.
TEST(DirectInsertion, TheRowIsWrittenOnceTheTextIsInBeforeTheClipboardComesBack) {
    for (const InsertMethod method : {InsertMethod::paste, InsertMethod::type}) {
        SCOPED_TRACE(enum_name(method));
        ProcessingDesk desk;
        desk.settings.insert.method = method;
        desk.settings.insert.restore_delay_ms = 3000;
        std::vector<std::string> actions_at_row;
        std::string clipboard_at_row;
        // record() calls this hook right after it stores the row, inside the run. The copies are
        // needed because by the time run() returns, the clipboard has been put back and the moment
        // is gone.
        desk.after_row = [&] {
            actions_at_row = desk.platform.actions;
            clipboard_at_row = desk.platform.board_text(Selection::clipboard);
        };
        desk.run();
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "ok");
        EXPECT_EQ(desk.platform.received, "今天天气不错。");
        // Only a paste goes through the clipboard. When its row is written the ctrl+v is the
        // latest action and the clipboard still holds the dictated text. For typing, the check
        // below that the user's clipboard is there at the end is enough.
        if (method == InsertMethod::paste) {
            EXPECT_EQ(actions_at_row.back(), "chord ctrl+v");
            EXPECT_EQ(clipboard_at_row, "今天天气不错。");
        }
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
    }
}

// The run lets the hotkey go as the text appears, with the HUD saying so,
// not after the wait to put the user's clipboard back.
TEST(DirectInsertion, TheHotkeyIsLetGoOnceTheTextIsInBeforeTheClipboardComesBack) {
    for (const InsertMethod method : {InsertMethod::paste, InsertMethod::type}) {
        SCOPED_TRACE(enum_name(method));
        ProcessingDesk desk;
        desk.settings.insert.method = method;
        desk.settings.insert.restore_delay_ms = 3000;
        int notices = 0;
        std::string received_then, clipboard_then;
        std::optional<HudShown> hud_then;
        std::size_t rows_then = 0;
        // Taking everything in one callback pins the order within the run: the text has arrived
        // and the HUD says done, but no row exists and a paste still occupies the clipboard. The
        // counter catches a run that gives the notice twice.
        desk.text_in = [&] {
            ++notices;
            received_then = desk.platform.received;
            clipboard_then = desk.platform.board_text(Selection::clipboard);
            hud_then = desk.hud_states().back();
            rows_then = desk.rows.size();
        };
        desk.run();
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(received_then, "今天天气不错。");
        EXPECT_EQ(clipboard_then, method == InsertMethod::paste ? "今天天气不错。" : "用户的剪贴板");
        EXPECT_EQ(hud_then, (HudShown{"done", "dictation", "今天天气不错。", "已输入", "今天天气不错", ""}));
        // Zero rows here, together with the one row found after the run, shows that the notice
        // goes out before the history is written.
        EXPECT_EQ(rows_then, 0u);
        // The run goes on to its row and the user's clipboard.
        EXPECT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
    }
}

// A quit drops a run that has not begun to deliver, then raises its cancel
// flag (as the controller's desk does), and leaves one that has to finish.
TEST(DirectInsertion, AQuitDropsARunBeforeItDeliversAndLeavesOneThatDelivers) {
    struct Case {
        const char* name;
        bool during_restore;  // else while the model works
        bool flag_raised;     // else the run goes on in between the two
        bool dropped;
        std::size_t rows;
        std::string received;
    };
    // The second case leaves the cancel flag down, so the claim alone has to stop the run. In the
    // third the quit comes 1000 ms after the row, well inside the 3000 ms clipboard wait. There
    // drop() is refused, the flag stays down, and the run still gives the clipboard back.
    const Case cases[] = {
        {"while the model works", false, true, true, 0, ""},
        {"between the drop and the raised flag", false, false, true, 0, ""},
        {"while the clipboard waits to come back", true, true, false, 1, "今天天气不错。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        desk.settings.insert.restore_delay_ms = 3000;
        // The desk has no claim by default, and then nothing can drop the run. It has to be set
        // before run(), which hands the raw pointer on while the desk keeps the object alive.
        desk.claim = std::make_shared<DeliveryClaim>();
        std::optional<bool> dropped;
        auto quit = [&] {
            // The result is kept as an optional so that a quit that never happened is noticed too:
            // an empty optional equals neither true nor false in the comparison below.
            dropped = desk.claim->drop();
            if (*dropped && c.flag_raised) desk.run_cancel->store(true);
        };
        // A row exists only once the text has been delivered, so a timer started from after_row
        // fires during the clipboard wait. The chat hook runs before there is any text to deliver.
        if (c.during_restore)
            desk.after_row = [&] { desk.clock.after(1000ms, quit); };
        else
            desk.during_chat = quit;
        desk.run();
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(desk.rows.size(), c.rows);
        EXPECT_EQ(desk.platform.received, c.received);
        EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
    }
}

TEST(DirectInsertion, ATargetThatClosedLeavesTheTextOnTheClipboardAndTheErrorInTheRow) {
    ProcessingDesk desk;
    desk.platform.target = {};
    desk.platform.chord_error = kChordBlockedMessage;
    // process_segment is called directly because run() would pass platform.target, which has just
    // been emptied. The run has to remember the window it started with while the desktop no longer
    // has it.
    process_segment(desk.context, RecordingMode::dictation, speech(), std::nullopt, {"gedit", 4242, 0x3c00007}, true,
                    desk.run_cancel);
    ASSERT_EQ(desk.rows.size(), 1u);
    EXPECT_EQ(desk.rows[0].status, "error");
    EXPECT_EQ(desk.rows[0].error, kChordBlockedMessage);
    // The program name comes from the target given at the start, not from whatever has the focus
    // when the insertion fails.
    EXPECT_EQ(desk.rows[0].app_exe, "gedit");
    // A failed insertion does not bring the user's old clipboard back. The text stays there so
    // that it can still be pasted by hand, and the HUD says so.
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "今天天气不错。");
    EXPECT_EQ(desk.hud_states().back().detail, "输入失败，结果已复制到剪贴板");
}

// The scripted model still answers after Esc, so the run has to look at the cancel flag when the
// chat returns and throw the answer away. Without that check the text would be inserted and a row
// written.
TEST(Cancel, EscWhileTheModelWorksLeavesNoTraceButTheNotice) {
    ProcessingDesk desk;
    desk.during_chat = [&] { desk.press_esc(); };
    desk.run();
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_TRUE(desk.rows.empty());
    // This is the notice press_esc() shows itself. Being the last state, it proves that the run
    // put nothing over it, and its own 700 ms then take it off the screen.
    EXPECT_EQ(desk.hud_states().back(), (HudShown{"warn", "dictation", "", "已取消", "", ""}));
    EXPECT_TRUE(desk.hidden_after(700ms));
    EXPECT_EQ(desk.log.messages(), Lines{});
}

// Texts from this desk wait for a confirmation in the review window instead of going straight into
// the target.
struct ConfirmDesk : ProcessingDesk {
    ConfirmDesk() { settings.insert.apply_mode = ApplyMode::confirm; }
};

// Only the exact word "confirm" holds the text back. A capital letter or an empty value leads to
// direct insertion, so a garbled setting never leaves a text waiting for an answer.
TEST(Review, OnlyConfirmExactlyOffersTheText) {
    for (const char* apply_mode : {"confirm", "auto", "Confirm", ""}) {
        SCOPED_TRACE(apply_mode);
        ProcessingDesk desk;
        desk.settings.insert.apply_mode = ApplyModeChoice::read(apply_mode);
        desk.run();
        const bool offered = std::string_view(apply_mode) == "confirm";
        EXPECT_EQ(desk.platform.received, offered ? "" : "今天天气不错。");
        // take() hands over the pending review, if there is one, so this also checks that a
        // directly inserted text leaves nothing behind in the slot.
        EXPECT_EQ(desk.review_slot.take().has_value(), offered);
    }
}

TEST(Review, TheRowIsWrittenBeforeTheReviewOpensAndConfirmingAddsNone) {
    ConfirmDesk desk;
    // Type differs from the method the desk would use by itself, which is paste, so the
    // confirmation below can show that the rule's choice was kept with the review.
    desk.only_rule("写作").method = RuleMethod::type;
    desk.run();
    EXPECT_EQ(desk.platform.received, "");
    auto names = desk.events.names();
    auto row = std::find(names.begin(), names.end(), "history-updated");
    auto offer = std::find(names.begin(), names.end(), "review-open");
    ASSERT_NE(offer, names.end());
    // A missing history event fails here as well: find would return the end, which is not before
    // the offer.
    EXPECT_LT(row, offer);
    EXPECT_EQ(desk.rows.at(0).final_text, "今天天气不错。");
    EXPECT_EQ(desk.rows.at(0).status, "ok");
    EXPECT_EQ(desk.hides(), 1);

    const RecordedEvent review_open = desk.events.events().back();
    EXPECT_EQ(review_open.window, "review");
    EXPECT_EQ(review_open.payload,
              R"({"state":{"phase":"done","mode":"dictation","text":"今天天气不错。","detail":"","raw":"今天天气不错","scene":""},"scene":"写作","id":1})");
    ASSERT_EQ(desk.hud_platform.shown.size(), 2u);  // the HUD, then the review window
    EXPECT_EQ(desk.hud_platform.shown[1],
              std::make_pair(PopupWindow::review, PixelRect{640, 686, 640, 330}));
    EXPECT_EQ(desk.platform.focus_requests, std::vector<WindowId>{desk.review_window});

    // The id has to match the one in the payload. The text passed in is inserted, not the one
    // first offered, since the user may have edited it in the window.
    ASSERT_TRUE(desk.review_slot.apply([&] { return desk.settings; }, "确认的", 1));
    EXPECT_EQ(desk.platform.received, "确认的");
    // One typed chunk shows that the confirmation used the method stored with the review. The row
    // count then shows that confirming writes no second row.
    EXPECT_EQ(desk.platform.typed_chunks.size(), 1u);
    EXPECT_EQ(desk.rows.size(), 1u);
}

// A failed polish falls back to the transcript, which is still offered. The phase stays "done" and
// the note travels in the detail, whereas a direct insertion would turn the HUD into a warning.
TEST(Review, TheReviewCarriesTheNoteAndTheCommandMode) {
    ConfirmDesk desk;
    desk.chat_reply = fail("超时");
    desk.run();
    auto payload = nlohmann::json::parse(desk.events.events().back().payload);
    EXPECT_EQ(payload["state"]["phase"], "done");
    EXPECT_EQ(payload["state"]["detail"], "润色失败，已输入原文");
    EXPECT_EQ(payload["scene"], "");

    ConfirmDesk command;
    command.command();
    auto review = command.review_slot.take();
    ASSERT_TRUE(review);
    // The pending review keeps what the confirmation needs later: the original target, the method,
    // the mode and the id. The target has to be stored because the review window takes the focus
    // meanwhile.
    EXPECT_EQ(*review, (PendingReview{command.platform.target, InsertMethod::paste, RecordingMode::command, 1}));
}

// Text dictated into the review window is an edit of what is waiting there, so offering it for
// review again would get in the way. This holds only while that window really has the focus.
TEST(Review, DictatingIntoTheFocusedReviewWindowInsertsDirectly) {
    ConfirmDesk desk;
    desk.platform.target = {"zorvik", 100, desk.review_window};
    desk.run();
    EXPECT_EQ(desk.platform.received, "今天天气不错。");
    EXPECT_EQ(desk.event_names("review"), Lines{});

    ConfirmDesk moved_on;  // the review window lost the focus meanwhile
    // The run was started for the review window, but the desktop's current target is another one.
    // The run compares the two, inserts nothing, and opens a review.
    process_segment(moved_on.context, RecordingMode::dictation, speech(), std::nullopt,
                    {"zorvik", 100, moved_on.review_window}, true, moved_on.run_cancel);
    EXPECT_EQ(moved_on.platform.received, "");
    EXPECT_EQ(moved_on.event_names("review"), Lines{"review-open"});
}

TEST(Review, CancelledAfterItsRowOpensNoReview) {
    ConfirmDesk desk;
    // Esc arrives after the row is stored but before the review opens. The run has to look at the
    // cancel flag again at this point; the row stays, and neither the window nor the slot gets the
    // text.
    desk.after_row = [&] { desk.press_esc(); };
    desk.run();
    EXPECT_EQ(desk.rows.size(), 1u);
    EXPECT_EQ(desk.event_names("review"), Lines{});
    EXPECT_FALSE(desk.review_slot.take());
}

TEST(Review, ALateAnswerForAnOlderReviewLeavesTheNewerOneAlone) {
    ConfirmDesk desk;
    desk.run();
    desk.run();  // a second review replaces the first
    EXPECT_EQ(nlohmann::json::parse(desk.events.events().back().payload)["id"], 2);
    // Forgets the windows hidden during the two runs, so that the checks below see only what the
    // answers cause.
    desk.hud_platform.hidden.clear();

    // Id 1 belongs to the review that was replaced. Accepting it would put the old text in and use
    // up the newer review, so both apply and cancel have to refuse it and leave the window open.
    auto applied = desk.review_slot.apply([&] { return desk.settings; }, "旧的", 1);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "没有等待确认的内容");
    auto cancelled = desk.review_slot.cancel(1);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "没有等待确认的内容");
    EXPECT_TRUE(desk.hud_platform.hidden.empty());
    EXPECT_EQ(desk.platform.received, "");

    // Cancelling with the current id succeeds, which proves that the two refused answers did not
    // use up the newer review.
    ASSERT_TRUE(desk.review_slot.cancel(2));
    EXPECT_EQ(desk.hud_platform.hidden, std::vector<PopupWindow>{PopupWindow::review});
}

TEST(ButtonRun, SendsTheTextToTheMainWindowAndInsertsNothing) {
    struct Case {
        bool show_diff;
        std::string raw;
        std::chrono::milliseconds shown_for;
    };
    // With the diff on, the HUD stays 2000 ms longer, 3400 instead of 1400, and also carries the
    // transcript to compare with.
    const Case cases[] = {{false, "", 1400ms}, {true, "今天天气不错", 3400ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_for.count());
        ProcessingDesk desk;
        desk.settings.appearance.show_diff = c.show_diff;
        // The second argument turns insertion off, which makes this a run for the record button.
        desk.run(speech(), false);
        EXPECT_EQ(desk.platform.received, "");
        EXPECT_EQ(desk.event_names("main"), Lines{"button-result"});
        const auto events = desk.events.events();
        auto result = std::find_if(events.begin(), events.end(),
                                   [](const RecordedEvent& e) { return e.name == "button-result"; });
        // The payload is JSON, so the text arrives as a quoted string.
        EXPECT_EQ(result->payload, "\"今天天气不错。\"");
        EXPECT_EQ(desk.hud_states().back(),
                  (HudShown{"done", "dictation", "今天天气不错。", "已识别", c.raw, ""}));
        EXPECT_TRUE(desk.hidden_after(c.shown_for));
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "ok");
    }
}

TEST(ButtonRun, ANoteTurnsTheHudIntoAWarning) {
    ProcessingDesk desk;
    // An empty answer counts as a failed polish. The button run then delivers the transcript, and
    // the note takes the place of the usual detail.
    desk.chat_reply = std::string("");
    desk.settings.appearance.show_diff = false;
    desk.run(speech(), false);
    EXPECT_EQ(desk.hud_states().back(),
              (HudShown{"warn", "dictation", "今天天气不错", "润色结果异常，已输入原文", "", ""}));
    EXPECT_EQ(desk.rows.at(0).status, "fallback");
}

TEST(ProcessingThread, EveryRunReportsItsEndAndAnAbortedOneSaysSo) {
    for (bool aborts : {false, true}) {
        SCOPED_TRACE(aborts);
        ProcessingDesk desk;
        // Throws from inside the upload, in the middle of the run. processing_thread has to catch
        // it: an exception that left a real thread would end the whole program, and the controller
        // would wait for an end that never comes.
        if (aborts) desk.during_upload = [] { throw std::runtime_error("failed to spawn thread"); };
        auto [tx, rx] = make_channel<ControllerEvent>();
        ProcessingJob job{tx, 7, RecordingMode::dictation, desk.platform.target, false, std::nullopt, speech(), desk.run_cancel, nullptr};
        processing_thread(desk.context, std::move(job));
        // The end comes last, after the text's being in for a run that inserted.
        std::optional<ControllerEvent> last;
        // processing_thread ran on this very thread and has returned, so its events are already
        // queued. The loop can drain them without waiting and keep the last one.
        for (auto got = rx.try_recv(); got.status == RecvStatus::ok; got = rx.try_recv()) last = std::move(got.value);
        ASSERT_TRUE(last);
        ASSERT_TRUE(std::holds_alternative<ControllerEvent::ProcessingDone>(last->value));
        EXPECT_EQ(std::get<ControllerEvent::ProcessingDone>(last->value).serial, 7u);
        EXPECT_EQ(desk.rows.size(), aborts ? 0u : 1u);
        if (aborts) {
            EXPECT_EQ(desk.hud_states().back(),
                      (HudShown{"error", "dictation", "", "处理出错了，详情见日志", "", ""}));
            EXPECT_TRUE(desk.hidden_after(3000ms));
            // Only the start of the message is compared, by asking rfind for a match at position
            // 0. The text of the exception may follow it.
            EXPECT_EQ(desk.log.messages().back().rfind("[ERROR] 程序出错：", 0), 0u);
        }
    }
}

// What the controller hears of a run: the text in, where it went in, then
// always the end.
TEST(ProcessingThread, TellsTheControllerWhenTheTextIsInAndWhenTheRunEnds) {
    struct Case {
        const char* name;
        std::function<void(ProcessingDesk&)> setup;
        bool button;
        bool text_in;
    };
    // Only a text that really went into the target counts as being in. A review, a button result,
    // a refused paste, a cancellation and a failed recognition all report the end alone.
    const Case cases[] = {
        {"pasted", [](ProcessingDesk&) {}, false, true},
        {"typed", [](ProcessingDesk& d) { d.settings.insert.method = InsertMethod::type; }, false, true},
        {"offered for review", [](ProcessingDesk& d) { d.settings.insert.apply_mode = ApplyMode::confirm; },
         false, false},
        {"for the record button", [](ProcessingDesk&) {}, true, false},
        {"the paste refused", [](ProcessingDesk& d) { d.platform.chord_error = kChordBlockedMessage; }, false,
         false},
        {"cancelled while the model works", [](ProcessingDesk& d) { d.during_chat = [&d] { d.press_esc(); }; },
         false, false},
        {"recognition failed", [](ProcessingDesk& d) { d.upload_reply = fail("超时"); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        c.setup(desk);
        auto [tx, rx] = make_channel<ControllerEvent>();
        processing_thread(desk.context, ProcessingJob{tx, 7, RecordingMode::dictation, desk.platform.target,
                                                      c.button, std::nullopt, speech(), desk.run_cancel, nullptr});
        std::vector<std::string> heard;
        for (auto got = rx.try_recv(); got.status == RecvStatus::ok; got = rx.try_recv()) {
            if (const auto* in = std::get_if<ControllerEvent::TextInserted>(&got.value->value))
                heard.push_back("text in " + std::to_string(in->serial));
            else if (const auto* done = std::get_if<ControllerEvent::ProcessingDone>(&got.value->value))
                heard.push_back("done " + std::to_string(done->serial));
        }
        // Comparing whole lists checks the order and the number of events at once: an end sent
        // twice, or sent before the text, fails.
        EXPECT_EQ(heard, (c.text_in ? Lines{"text in 7", "done 7"} : Lines{"done 7"}));
    }
}

TEST(ProcessingThread, TheAbortNoticeShowsEvenForACancelledRun) {
    ProcessingDesk desk;
    // The guard gets no cancel flag, neither as an argument nor through the context, so a
    // cancelled run cannot silence the notice. The end with its serial is sent all the same.
    desk.run_cancel->store(true);
    auto [tx, rx] = make_channel<ControllerEvent>();
    processing_guard(desk.context, tx, 3, true);
    EXPECT_EQ(desk.hud_states().back().detail, "处理出错了，详情见日志");
    EXPECT_EQ(rx.try_recv().status, RecvStatus::ok);
}

TEST(ProcessingLauncher, RunsTheJobOnItsOwnThreadAndReportsTheEnd) {
    ProcessingDesk desk;
    desk.settings.llm.enabled = false;
    ProcessingLauncher launch = make_processing_launcher(desk.context);
    auto [tx, rx] = make_channel<ControllerEvent>();
    // The recording is missing, so the run ends at once with its notice. The controller still has
    // to hear the end, or it would go on waiting for this serial.
    launch(ProcessingJob{tx, 11, RecordingMode::dictation, desk.platform.target, true, std::nullopt, std::nullopt,
                         desk.run_cancel, nullptr});
    auto done = rx.recv_for(std::chrono::seconds(60));  // a safety limit only
    ASSERT_EQ(done.status, RecvStatus::ok);
    EXPECT_EQ(std::get<ControllerEvent::ProcessingDone>(done.value->value).serial, 11u);
    // Reading the desk here relies on the end being sent last: once it has arrived, the other
    // thread has shown its final HUD state.
    EXPECT_EQ(desk.hud_states().back().detail, "没有录到声音");
}

TEST(ProcessingLauncher, TheRunGoesOnAThreadNamedForIt) {
    ProcessingDesk desk;
    desk.settings.llm.enabled = false;
    std::string ran_on;
    // The upload happens inside the run, so this hook sees the thread the work is really done on.
    // The string is read only after the end has been received, which keeps the two threads from
    // touching it at once.
    desk.during_upload = [&] { ran_on = this_thread_name(); };
    ProcessingLauncher launch = make_processing_launcher(desk.context);
    auto [tx, rx] = make_channel<ControllerEvent>();
    launch(ProcessingJob{tx, 12, RecordingMode::dictation, desk.platform.target, true, std::nullopt, speech(), desk.run_cancel, nullptr});
    ASSERT_EQ(rx.recv_for(std::chrono::seconds(60)).status, RecvStatus::ok);  // a safety limit only
    EXPECT_EQ(desk.uploads, 1);
    EXPECT_EQ(ran_on, "processing");
}

}  // namespace
}  // namespace vornask
