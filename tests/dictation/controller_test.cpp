/*
 * Plays timed scripts of key codes, button presses, timers and run reports against the controller
 * and compares the list of actions it asks of a scripted desk. A step such as press(0) carries its
 * millisecond, the rig feeds the steps to the controller, and the desk writes down each action as
 * a line such as 300 mic close. The tables go through run_cases with a fresh rig per row; other
 * tests keep one rig and look at its jobs, log or audio channels. Serials tie steps to recordings:
 * on a fresh rig the first recording is 1 and its run 2, so a report with another number is stale.
 * A timer due after the last step does not fire in that play, which is why many scripts end in
 * wait_until.
 */
#include "dictation/controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "dictation/controller_fixture.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

using Setup = std::function<void(ScriptedDesk&)>;

// These texts are compared as part of whole action lines, so a change of wording or punctuation in
// the controller has to be made here too. A held hotkey offers release to finish, a click to lock,
// and Esc.
const std::string kHeld = "松开结束 · 单击锁定 · Esc 取消";
const std::string kLocked = "再按一次结束 · Esc 取消";
// A button recording has no lock, so its hint leaves out the click that kHeld offers.
const std::string kButton = "松开结束 · Esc 取消";
// Used in two places: as the button-finished answer to a refused button press, and in the HUD
// lines for a hotkey pressed while a run is processing.
const std::string kBusy = "上一段还没处理完，稍后再试";
const std::string kLogin = "还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的语音识别";
// Shown behind the prefix 改写用不了： when command mode is refused, so this constant is just the tail
// of that HUD line.
const std::string kLlmMessage = "还没填大模型的服务地址和模型（设置 → 大模型）";

// One row of a table: what to change on the desk, what to play, and what the desk must have been
// asked to do.
struct ScriptCase {
    const char* name;
    // May be left empty with {}, which keeps the desk's defaults; run_cases tests for that before
    // calling it, since calling an empty std::function throws.
    Setup setup;
    // Times are milliseconds from the rig's start, written in the order the steps happen.
    std::vector<ScriptStep> script;
    // The complete list in order: an extra action fails the row just as a missing or swapped one
    // does. An empty list therefore states that nothing happened.
    std::vector<std::string> expected;
};

// Gives each row its own rig, so serials start again at 1, the clock at 0, and no settings or
// state leak from one row into the next.
void run_cases(const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) {
        // Puts the row's name into a failure message; without it a mismatch would point at the
        // same EXPECT_EQ for all rows.
        SCOPED_TRACE(c.name);
        LogCapture log;
        ControllerRig rig;
        // Has to come before play, because a press at 0 already reads the provider, bindings and
        // microphone delay.
        if (c.setup) c.setup(rig.desk);
        rig.play(c.script);
        EXPECT_EQ(rig.desk.calls, c.expected);
    }
}

// Picks the builtin provider and sets no token, which is enough for a start to be refused.
// RefusedStarts has the counterpart: the same provider with a token records.
const Setup not_logged_in = [](ScriptedDesk& p) { p.settings_.stt.provider = SpeechProvider::builtin; };
// An empty service address stops command mode alone: in RefusedStarts a plain dictation with this
// same setup still records.
const Setup llm_unusable = [](ScriptedDesk& p) { p.settings_.llm.base_url.clear(); };
// A short tap then ends the recording at its release instead of locking it, unless the key is
// Pause.
const Setup tap_to_lock_off = [](ScriptedDesk& p) { p.settings_.hotkeys.tap_to_lock = false; };

// With a realtime protocol the microphone is opened with a sink, and the live session starts when
// the HUD first shows, not at the press.
const Setup streaming = [](ScriptedDesk& p) { p.protocol = SpeechProtocol::stream; };
// The session is tried and fails with this message. The recording itself goes on, and its run gets
// the audio without a live session.
const Setup session_fails = [](ScriptedDesk& p) {
    p.protocol = SpeechProtocol::stream;
    p.live_error = "地址不对";
};

// 200 ms is longer than the 150 ms hold delay, so steps and timers due meanwhile are handled at
// 200. A release sent at 100 still counts as a 100 ms tap, because its own time is what is
// measured.
const Setup slow_microphone = [](ScriptedDesk& p) {
    p.microphone_opens_in = std::chrono::milliseconds(200);
};

// Replaces the whole binding list, so the command hotkey is unbound in such a row. The name is
// captured by value because the returned Setup outlives the call.
Setup dictation_bound_to(std::string hotkey) {
    return [hotkey](ScriptedDesk& p) { p.bindings = {{RecordingMode::dictation, hotkey}}; };
}

// Pins the two thresholds. At 150 ms the cue and HUD appear; a release at 300 ms stops the
// recording, while one at 299 ms locks it. Once locked, a modifier-only hotkey ends on the release
// of its next press (1100, not 1000), so that a combination begun with it can still be aborted; a
// hotkey with a main key ends on the press itself.
TEST(Controller, HoldReleaseAndTapToLock) {
    // In the row on stale timers, serial 7 at 40 ms belongs to no recording and does nothing.
    // Serial 1 at 60 ms matches, so the HUD shows at 60 instead of 150, and the recording's own
    // timer at 150 must not show it a second time. The done with serial 1 is ignored because that
    // is the recording's number, not a run's.
    run_cases({
        {"a hold of exactly 300 ms stops and hands the recording on", {},
         {press(0), release(300), done(400, 2)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "300 mic close", "300 cue stop", "300 process 2 dictation audio", "400 flag off"}},
        {"299 ms locks without a cue; a modifier-only hotkey ends on the next press's release", {},
         {press(0), release(299), press(1000), wait_until(1050), release(1100)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "299 hud locked dictation " + kLocked, "1100 mic close", "1100 cue stop",
          "1100 process 2 dictation audio"}},
        {"a tap under 150 ms shows the locked hint at the release, never the recording phase", {},
         {press(0), release(100), wait_until(1000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked}},
        {"with tap-to-lock off a tap stops at once, without HUD or stop cue", tap_to_lock_off,
         {press(0), release(100)},
         {"0 flag on", "0 mic open", "100 mic close", "100 process 2 dictation audio"}},
        {"with tap-to-lock off the Pause key still locks, and ends on the next press",
         [](ScriptedDesk& p) {
             // The row above ends a 100 ms tap at its release with this same setting; bound to
             // Pause, the same tap locks. The recording then ends on the press at 1000, as with
             // other hotkeys that are not mere modifiers.
             p.settings_.hotkeys.tap_to_lock = false;
             p.bindings = {{RecordingMode::dictation, "Pause"}};
         },
         {press(0), release(100), press(1000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "1000 mic close", "1000 cue stop", "1000 process 2 dictation audio"}},
        {"a locked hotkey with a main key ends on the press", dictation_bound_to("Alt+Space"),
         {press(0), release(100), press(1000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "1000 mic close", "1000 cue stop", "1000 process 2 dictation audio"}},
        {"a locked recording whose binding is gone ends on the press",
         [](ScriptedDesk& p) { p.bindings.clear(); },
         {press(0), release(100), press(1000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "1000 mic close", "1000 cue stop", "1000 process 2 dictation audio"}},
        {"a broken second press keeps the recording locked", {},
         {press(0), release(100), press(1000), aborted(1050), release(1100), wait_until(1500), esc(2000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "2000 mic close", "2000 flag off", "2000 hud warn dictation 已取消 for 700"}},
        {"the command hotkey records in command mode", {},
         {press(0, kCommand), release(500, kCommand), done(600, 2)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording command " + kHeld,
          "500 mic close", "500 cue stop", "500 process 2 command audio", "600 flag off"}},
        {"the other hotkey's codes leave a recording alone (two hotkeys at once)", {},
         {press(0), press(200, kCommand), release(300, kCommand), aborted(350, kCommand), release(600)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "600 mic close", "600 cue stop", "600 process 2 dictation audio"}},
        {"a hold timer of this recording shows the HUD once; a stale one is ignored", {},
         {hold_timer(40, 7), press(50), hold_timer(60, 1), done(70, 1), wait_until(400)},
         {"50 flag on", "50 mic open", "60 cue start", "60 hud recording dictation " + kHeld}},
        {"with sounds off nothing plays",
         [](ScriptedDesk& p) { p.settings_.general.sounds = false; },
         {press(0), release(500)},
         {"0 flag on", "0 mic open", "150 hud recording dictation " + kHeld, "500 mic close",
          "500 process 2 dictation audio"}},
        {"a slow microphone: a release sent under 150 ms while it opened locks", slow_microphone,
         {press(0), release(100), wait_until(500)},
         {"0 flag on", "0 mic open", "200 cue start", "200 hud locked dictation " + kLocked}},
        {"a slow microphone: the hold timer fires as soon as it is open", slow_microphone,
         {press(0), release(1000)},
         {"0 flag on", "0 mic open", "200 cue start", "200 hud recording dictation " + kHeld,
          "1000 mic close", "1000 cue stop", "1000 process 2 dictation audio"}},
    });
}

// The HUD comes up at 150 ms, so the same cancel leaves different traces before and after it: Esc
// at 100 closes the microphone and clears the flag without a word, Esc at 500 also shows 已取消. An
// aborted combination and the tray's Abort never show a text; they hide the HUD if it is up.
TEST(Controller, CancelsShowTheirTextOnlyWhenTheHudIsUp) {
    // A desktop switch while the key is held arrives as two steps at 500. The abort does the
    // cancelling, and the switch must then find nothing to do, or its text would appear after the
    // silent hide.
    run_cases({
        {"an aborted combination while held cancels without text and hides the HUD", {},
         {press(0), aborted(500)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 flag off", "500 hud hide"}},
        {"an aborted combination before the HUD showed shows nothing", {},
         {press(0), aborted(100), wait_until(400)},
         {"0 flag on", "0 mic open", "100 mic close", "100 flag off"}},
        {"Esc before the HUD showed shows nothing", {},
         {press(0), esc(100), wait_until(400)},
         {"0 flag on", "0 mic open", "100 mic close", "100 flag off"}},
        {"Esc while held shows 已取消 for 700 ms", {},
         {press(0), esc(500)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 flag off", "500 hud warn dictation 已取消 for 700"}},
        {"a desktop switch while locked shows its 14-character text for 2500 ms", {},
         {press(0), release(100), desktop_switch(1000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "1000 mic close", "1000 flag off",
          "1000 hud warn dictation 锁屏或切换了桌面，录音已取消 for 2500"}},
        {"a desktop switch while held: the abort before it cancels silently, the reset finds Idle", {},
         {press(0), aborted(500), desktop_switch(500)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 flag off", "500 hud hide"}},
        {"Abort from the tray cancels without text", {},
         {press(0), release(100), abort_all(700)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked,
          "700 mic close", "700 flag off", "700 hud hide"}},
        {"codes other than a press do nothing in Idle", {},
         {release(0), aborted(10), esc(20), desktop_switch(30), abort_all(40), hold_timer(50, 1),
          done(60, 1), button(70, false), wait_until(400)},
         {}},
    });
}

// The button skips the 150 ms delay, has no tap to lock, and is owed an answer: null when its run
// ends, otherwise the reason. That is why Abort, which only hides the HUD, still reports 已取消 to
// the button.
TEST(Controller, RecordButton) {
    // A second press of the button during its own recording is ignored, whereas a button press
    // during a hotkey recording or a run is answered as busy at once. The button release that
    // follows a busy answer must not stop the hotkey's recording.
    run_cases({
        {"the button shows the HUD at once and its release stops", {},
         {button(0, true), button(500, false), done(600, 2)},
         {"0 flag on", "0 mic open", "0 cue start", "0 hud recording dictation " + kButton,
          "500 mic close", "500 cue stop", "500 process 2 dictation button audio", "600 flag off",
          "600 button-finished null"}},
        {"a button recording ignores the hotkey and a second press; Abort ends it with 已取消", {},
         {button(0, true), button(100, true), press(200), release(300), aborted(350), abort_all(400)},
         {"0 flag on", "0 mic open", "0 cue start", "0 hud recording dictation " + kButton,
          "400 mic close", "400 flag off", "400 hud hide", "400 button-finished 已取消"}},
        {"Esc on a button recording", {},
         {button(0, true), esc(300)},
         {"0 flag on", "0 mic open", "0 cue start", "0 hud recording dictation " + kButton,
          "300 mic close", "300 flag off", "300 hud warn dictation 已取消 for 700",
          "300 button-finished 已取消"}},
        {"the button during a hotkey recording and during processing is busy and changes nothing", {},
         {press(0), button(200, true), button(250, false), release(500), button(550, true), done(600, 2)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "200 button-finished " + kBusy, "500 mic close", "500 cue stop",
          "500 process 2 dictation audio", "550 button-finished " + kBusy, "600 flag off"}},
        {"a refused button start says why at once", not_logged_in,
         {button(0, true), button(100, false)},
         {"0 cue error", "0 hud error dictation " + kLogin + " for 3500", "0 button-finished " + kLogin}},
    });
}

// While a run processes, the flag stays on and the controller waits for that run's serial. Here
// Esc or a done with serial 2 ends the wait; aborts, desktop switches, the tray's Abort and
// reports with serial 1 do not. After Esc the run is no longer awaited, so its done at 900 changes
// nothing and a press at 1000 records.
TEST(Controller, Processing) {
    run_cases({
        {"Esc while processing shows 已取消 for 700 ms; the run's late end is ignored", {},
         {press(0), release(500), esc(700), done(900, 2), press(1000)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 cue stop", "500 process 2 dictation audio", "700 cancel 2", "700 flag off",
          "700 hud warn dictation 已取消 for 700", "1000 flag on", "1000 mic open"}},
        {"processing waits for its own end through other codes and stale ends; a press is told it is busy", {},
         {press(0), release(500), press(600), release(650), aborted(660), desktop_switch(670),
          abort_all(680), done(690, 1), text_in(695, 1), done(700, 2)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 cue stop", "500 process 2 dictation audio", "600 cue error",
          "600 hud aside " + kBusy + " else warn dictation " + kBusy + " for 2500", "700 flag off"}},
        {"a button run cancelled while processing reports 已取消", {},
         {button(0, true), button(300, false), esc(400)},
         {"0 flag on", "0 mic open", "0 cue start", "0 hud recording dictation " + kButton,
          "300 mic close", "300 cue stop", "300 process 2 dictation button audio", "400 cancel 2",
          "400 flag off", "400 hud warn dictation 已取消 for 700", "400 button-finished 已取消"}},
    });
}

// A run whose text is in goes on to put the user's clipboard back and keep
// its row, without holding the hotkey meanwhile.
TEST(Controller, OnceTheTextIsInTheHotkeyStartsAgain) {
    // The common start of the rows: recording 1, run 2, and the flag going off at 600. It is
    // text_in that clears the flag, not the run's end, which the rows send later or leave out.
    const std::vector<std::string> first_run = {
        "0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
        "500 mic close", "500 cue stop", "500 process 2 dictation audio", "600 flag off"};
    // Appends to a copy, so first_run stays unchanged for the rows that expect it alone. It holds
    // first_run by reference and is valid only inside this test.
    auto then = [&first_run](std::vector<std::string> more) {
        std::vector<std::string> all = first_run;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The second recording is serial 3 and its run 4, so reports with serial 2 that arrive during
    // either must change nothing. If text_in for 2 at 1550 were taken for the current run, the Esc
    // at 1600 would find nothing to cancel and cancel 4 would be missing.
    run_cases({
        {"a press records as from idle; the first run's end, coming later, is ignored", {},
         {press(0), release(500), text_in(600, 2), press(700), done(800, 2), release(1500), done(1600, 4)},
         then({"700 flag on", "700 mic open", "850 cue start", "850 hud recording dictation " + kHeld,
               "1500 mic close", "1500 cue stop", "1500 process 4 dictation audio", "1600 flag off"})},
        {"... and the new run is Esc's to cancel, whatever the first one reports", {},
         {press(0), release(500), text_in(600, 2), press(700), release(1500), text_in(1550, 2), done(1560, 2),
          esc(1600)},
         then({"700 flag on", "700 mic open", "850 cue start", "850 hud recording dictation " + kHeld,
               "1500 mic close", "1500 cue stop", "1500 process 4 dictation audio", "1600 cancel 4",
               "1600 flag off", "1600 hud warn dictation 已取消 for 700"})},
        {"the command hotkey starts too", {},
         {press(0), release(500), text_in(600, 2), press(700, kCommand), wait_until(1000)},
         then({"700 flag on", "700 mic open", "850 cue start", "850 hud recording command " + kHeld})},
        {"so does the record button", {},
         {press(0), release(500), text_in(600, 2), button(700, true)},
         then({"700 flag on", "700 mic open", "700 cue start", "700 hud recording dictation " + kButton})},
        {"Esc has nothing left to cancel", {},
         {press(0), release(500), text_in(600, 2), esc(700), done(800, 2)},
         first_run},
        {"a quit has nothing to drop: the run counts among the program's jobs", {},
         {press(0), release(500), text_in(600, 2), quit(700), done(800, 2)},
         first_run},
        {"a cancelled run's late notice is ignored", {},
         {press(0), release(500), esc(550), press(600), release(1100), text_in(1200, 2), press(1300)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 cue stop", "500 process 2 dictation audio", "550 cancel 2", "550 flag off",
          "550 hud warn dictation 已取消 for 700", "600 flag on", "600 mic open", "750 cue start",
          "750 hud recording dictation " + kHeld, "1100 mic close", "1100 cue stop",
          "1100 process 4 dictation audio", "1300 cue error",
          "1300 hud aside " + kBusy + " else warn dictation " + kBusy + " for 2500"}},
    });
}

// Until its text is in, a run keeps the hotkeys busy: a press gets the error cue and a HUD line
// but starts nothing and does not disturb the run. The line's mode follows the hotkey pressed, so
// the press at 700 says command though the run is a dictation.
TEST(Controller, APressBeforeTheTextIsInSaysTheRunIsStillBusy) {
    // Stops before any flag off, because the flag must still be on when the rows' presses come.
    const std::vector<std::string> processing = {
        "0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
        "500 mic close", "500 cue stop", "500 process 2 dictation audio"};
    // Works on a copy, as each row adds its own ending to the same start.
    auto then = [&processing](std::vector<std::string> more) {
        std::vector<std::string> all = processing;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    run_cases({
        {"each press, of either hotkey, once; its release and the rest change nothing", {},
         {press(0), release(500), press(600), release(650), press(700, kCommand), release(720, kCommand),
          aborted(730), done(900, 2)},
         then({"600 cue error", "600 hud aside " + kBusy + " else warn dictation " + kBusy + " for 2500",
               "700 cue error", "700 hud aside " + kBusy + " else warn command " + kBusy + " for 2500",
               "900 flag off"})},
        {"without sounds, only the HUD", [](ScriptedDesk& p) { p.settings_.general.sounds = false; },
         {press(0), release(500), press(600)},
         {"0 flag on", "0 mic open", "150 hud recording dictation " + kHeld, "500 mic close",
          "500 process 2 dictation audio", "600 hud aside " + kBusy + " else warn dictation " + kBusy + " for 2500"}},
        {"Esc still cancels the run after it", {},
         {press(0), release(500), press(600), esc(700)},
         then({"600 cue error", "600 hud aside " + kBusy + " else warn dictation " + kBusy + " for 2500",
               "700 cancel 2", "700 flag off", "700 hud warn dictation 已取消 for 700"})},
    });
}

// After a quit the controller accepts no further start: later presses and the button leave no line
// at all, not even a busy answer. A refusal still waiting to be shown is dropped too, so the
// release at 100 does not bring it up.
TEST(Controller, AQuitDropsTheDictationInHandAndStartsNothingAfter) {
    // Expected in the log when a recording is dropped, but inside the drop action when a run is,
    // since there it depends on whether the run already delivers.
    const std::string dropped = "程序退出，放弃这段还没处理完的录音";
    // Adds the log to a row, because run_cases compares actions alone and would not notice whether
    // the controller itself wrote the line.
    struct Case {
        ScriptCase script;
        std::vector<std::string> log;
    };
    // The order while recording differs from a normal stop: the tap goes off before the microphone
    // closes, and the close does not wait for an answer. In the processing row the log is empty
    // because the desk merely records the drop with its text.
    const Case cases[] = {
        {{"while recording: the microphone and the session stop, and the line says so", streaming,
          {press(0), wait_until(200), quit(300), release(400), press(500), button(600, true)},
          {"0 flag on", "0 mic open with sink", "150 live start", "150 tap forward", "150 cue start",
           "150 hud recording dictation " + kHeld, "300 tap off", "300 mic close unanswered", "300 flag off"}},
         {"[INFO] " + dropped}},
        {{"while processing: the run is dropped unless it delivers, and its end is ignored", {},
          {press(0), release(500), quit(600), done(700, 2), press(800)},
          {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
           "500 mic close", "500 cue stop", "500 process 2 dictation audio", "600 drop 2 " + dropped,
           "600 flag off"}},
         {}},
        {{"while idle: nothing, and no later start", {}, {quit(0), press(100), release(500)}, {}}, {}},
        {{"a refused start shows nothing after it", not_logged_in, {press(0), quit(50), release(100)}, {}},
         {}},
    };
    // The same steps as run_cases, with the log compared as well. The capture is created before
    // the rig and so outlives it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.name);
        LogCapture log;
        ControllerRig rig;
        if (c.script.setup) c.script.setup(rig.desk);
        rig.play(c.script.script);
        EXPECT_EQ(rig.desk.calls, c.script.expected);
        // Compares the whole log, so an empty list means that nothing was logged.
        EXPECT_EQ(log.messages(), c.log);
    }
}

// Checks the run's side of a cancel: the flag inside the job that was handed over, which the
// tables show only as the line cancel 2.
TEST(Controller, EscDuringProcessingRaisesTheRunsCancelFlag) {
    ControllerRig rig;
    rig.play({press(0), release(500)});
    ASSERT_EQ(rig.desk.jobs.size(), 1u);
    EXPECT_FALSE(rig.desk.jobs[0].cancel->load());
    // The recording flag covers processing too; it goes off when the run ends, is cancelled or has
    // its text in.
    EXPECT_TRUE(rig.desk.recording_flag);
    // A second play continues on the same rig, with the run from the first one still processing.
    rig.play({esc(600)});
    EXPECT_TRUE(rig.desk.jobs[0].cancel->load());
    // The controller is idle at once; it does not wait for the cancelled run to report back.
    EXPECT_TRUE(rig.in<ControllerState::Idle>());
    // The run reports its end to the controller's inbox.
    EXPECT_TRUE(rig.desk.jobs[0].inbox.send({ControllerEvent::ProcessingDone{2}}));
    // The job's sender leads into the rig's own channel. The message is only taken out here, not
    // handed to the controller.
    EXPECT_EQ(rig.inbox.second.try_recv().status, RecvStatus::ok);
}

// The microphone's tap into a realtime session is worked through actions too,
// in the order the desk carries them out (a run's cancel: Processing above).
TEST(Controller, TheTapIsWorkedThroughActions) {
    // On a stop or an Esc the microphone closes first, the tap goes off next, and only then does a
    // run start or the flag clear. A tap is turned off whenever the microphone was opened with a
    // sink, even if no session began (Abort at 100) or it is already off (the failed session has
    // tap off at 150 and again at 500).
    run_cases({
        {"the session's start forwards the tap; the stop turns it off before the run starts", streaming,
         {press(0), release(500)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap forward", "150 cue start",
          "150 hud recording dictation " + kHeld, "500 mic close", "500 tap off", "500 cue stop",
          "500 process 2 dictation live audio"}},
        {"a session that cannot start turns the tap off at once", session_fails,
         {press(0), release(500)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap off", "150 cue start",
          "150 hud recording dictation " + kHeld, "500 mic close", "500 tap off", "500 cue stop",
          "500 process 2 dictation audio"}},
        {"a tap released before the HUD starts the session at the release", streaming,
         {press(0), release(100)},
         {"0 flag on", "0 mic open with sink", "100 live start", "100 tap forward", "100 cue start",
          "100 hud locked dictation " + kLocked}},
        {"Esc turns the tap off once the microphone has stopped", streaming,
         {press(0), esc(500)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap forward", "150 cue start",
          "150 hud recording dictation " + kHeld, "500 mic close", "500 tap off", "500 flag off",
          "500 hud warn dictation 已取消 for 700"}},
        {"Abort turns it off too, also before any session", streaming,
         {press(0), abort_all(100)},
         {"0 flag on", "0 mic open with sink", "100 mic close", "100 tap off", "100 flag off"}},
        {"an upload has no tap to forward or turn off", {},
         {press(0), wait_until(200), abort_all(300)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "300 mic close", "300 flag off", "300 hud hide"}},
    });
}

// A refused start never sets the flag or opens the microphone. Its message waits until 150 ms or
// the release, whichever is first, so a combination that merely begins with the hotkey can be
// aborted without an error popping up.
TEST(Controller, RefusedStarts) {
    // A waiting refusal counts as busy for the button and has a serial of its own. A timer with
    // serial 9 is not its timer, so the message still comes at 150. In the last row the refusal
    // takes 1, the next recording 2 and its run 3, where a first recording's run would have been
    // 2.
    run_cases({
        {"not logged in: a hold shows the refusal 150 ms after the press, once", not_logged_in,
         {press(0), release(400), wait_until(1000)},
         {"150 cue error", "150 hud error dictation " + kLogin + " for 3500"}},
        {"not logged in: an earlier release shows it at the release, once", not_logged_in,
         {press(0), release(100), wait_until(1000)},
         {"100 cue error", "100 hud error dictation " + kLogin + " for 3500"}},
        {"logged in to the builtin service records",
         [](ScriptedDesk& p) {
             // The provider that not_logged_in refuses; the token set below is what lets it record
             // here.
             p.settings_.stt.provider = SpeechProvider::builtin;
             p.settings_.stt.protocol = SpeechProtocol::http;
             p.token_ = "token";
         },
         {press(0), release(500)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "500 mic close", "500 cue stop", "500 process 2 dictation audio"}},
        {"the same hotkey's aborted combination drops the refusal silently", not_logged_in,
         {press(0), aborted(100), wait_until(1000)},
         {}},
        {"another hotkey's abort does not drop it", not_logged_in,
         {press(0), aborted(100, kCommand), release(120, kCommand), wait_until(1000)},
         {"150 cue error", "150 hud error dictation " + kLogin + " for 3500"}},
        {"Esc drops it", not_logged_in, {press(0), esc(100), wait_until(1000)}, {}},
        {"a desktop switch drops it", not_logged_in, {press(0), desktop_switch(100), wait_until(1000)}, {}},
        {"Abort drops it", not_logged_in, {press(0), abort_all(100), wait_until(1000)}, {}},
        {"the button while refused is busy; the refusal still shows", not_logged_in,
         {press(0), button(100, true), hold_timer(120, 9), wait_until(1000)},
         {"100 button-finished " + kBusy, "150 cue error",
          "150 hud error dictation " + kLogin + " for 3500"}},
        {"command mode without a usable language model; the refusal uses a serial", llm_unusable,
         {press(0, kCommand), release(100, kCommand), press(1000), release(1500)},
         {"100 cue error", "100 hud error command 改写用不了：" + kLlmMessage + " for 3500",
          "1000 flag on", "1000 mic open", "1150 cue start", "1150 hud recording dictation " + kHeld,
          "1500 mic close", "1500 cue stop", "1500 process 3 dictation audio"}},
    });
}

// Builds a desk whose microphone answers with the given outcome after opens_in_ms. The lambda
// copies its arguments, since it runs after this function has returned.
Setup microphone(AudioStartOutcome::Kind kind, std::string error = {}, int opens_in_ms = 0) {
    return [=](ScriptedDesk& p) {
        p.audio_answer = {kind, error};
        p.microphone_opens_in = std::chrono::milliseconds(opens_in_ms);
    };
}

// The flag goes on before the microphone is asked, so every failure here has to take it back
// before the error cue and HUD. With no answer the controller gives up at 5000 and still sends a
// close, so that a microphone opening late does not stay open. The release sent at 100 is handled
// after that and finds nothing to end.
TEST(Controller, MicrophoneFailures) {
    using K = AudioStartOutcome::Kind;
    run_cases({
        {"the audio thread's message", microphone(K::failed, "设备坏了"),
         {press(0), release(100)},
         {"0 flag on", "0 mic open", "0 flag off", "0 cue error", "0 hud error dictation 设备坏了 for 2500"}},
        {"the audio thread is gone", microphone(K::unsent),
         {press(0)},
         {"0 flag on", "0 mic open", "0 flag off", "0 cue error",
          "0 hud error dictation 录音线程已退出 for 2500"}},
        {"no answer in 5 s: what opens late is closed again", microphone(K::no_reply, {}, 5000),
         {press(0), release(100)},
         {"0 flag on", "0 mic open", "5000 mic close unanswered", "5000 flag off", "5000 cue error",
          "5000 hud error dictation 打开麦克风超时 for 2500"}},
        {"a button start tells the main window", microphone(K::failed, "设备坏了"),
         {button(0, true)},
         {"0 flag on", "0 mic open", "0 flag off", "0 cue error", "0 hud error dictation 设备坏了 for 2500",
          "0 button-finished 设备坏了"}},
    });
}

// The log gets the same bare message as the HUD, once and at error level.
TEST(Controller, MicrophoneFailureIsLoggedAsItsMessage) {
    LogCapture log;
    ControllerRig rig;
    rig.desk.audio_answer = {AudioStartOutcome::Kind::failed, "设备坏了"};
    rig.play({press(0)});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] 设备坏了"});
}

// The limit is looked at on ticks, so a recording ends at the first tick at or past it. Ticks fall
// at 150 + 250 n: for 10 s the one at 9900 is too early and the one at 10150 ends it, and 800 s
// ends at 800150 in the same way.
TEST(Controller, LongRecordingsEndByThemselves) {
    // Returns a Setup holding copies of both values. The protocol matters because the 800 s cap
    // applies to uploads and not to a running realtime session.
    auto limit = [](std::uint64_t secs, SpeechProtocol protocol = SpeechProtocol::http) {
        return [=](ScriptedDesk& p) {
            p.settings_.general.max_record_secs = secs;
            p.protocol = protocol;
        };
    };
    // Ticks run every 250 ms from the hold timer at 150 ms on.
    run_cases({
        {"5 s behaves as 10 s", limit(5),
         {press(0), wait_until(11000)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "10150 mic close", "10150 cue stop", "10150 process 2 dictation audio"}},
        {"1800 s while uploading behaves as 800 s", limit(1800),
         {press(0), wait_until(801000)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld,
          "800150 mic close", "800150 cue stop", "800150 process 2 dictation audio"}},
        {"1800 s with a realtime session stays 1800 s", limit(1800, SpeechProtocol::stream),
         {press(0), wait_until(1801000)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap forward", "150 cue start",
          "150 hud recording dictation " + kHeld, "1800150 mic close", "1800150 tap off", "1800150 cue stop",
          "1800150 process 2 dictation live audio"}},
        {"a realtime session that could not start leaves the 800 s limit",
         [](ScriptedDesk& p) {
             // Written out because limit() sets no session error. The protocol is realtime, yet
             // the recording will be uploaded, so the cap follows whether a session is running and
             // not the setting.
             p.settings_.general.max_record_secs = 1800;
             p.protocol = SpeechProtocol::stream;
             p.live_error = "地址不对";
         },
         {press(0), wait_until(801000)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap off", "150 cue start",
          "150 hud recording dictation " + kHeld, "800150 mic close", "800150 tap off", "800150 cue stop",
          "800150 process 2 dictation audio"}},
        {"the largest setting never overflows into an early stop",
         limit(std::numeric_limits<std::uint64_t>::max(), SpeechProtocol::stream),
         {press(0), wait_until(3 * 3600 * 1000)},
         {"0 flag on", "0 mic open with sink", "150 live start", "150 tap forward", "150 cue start",
          "150 hud recording dictation " + kHeld}},
    });
}

// A setting of 0 is raised to 10, and the line names the limit that was applied rather than the
// stored number. The script waits beyond 10150, the tick that ends the recording.
TEST(Controller, LengthLimitIsLogged) {
    LogCapture log;
    ControllerRig rig;
    rig.desk.settings_.general.max_record_secs = 0;
    rig.play({press(0), wait_until(11000)});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[INFO] 录音达到 10 秒上限，自动结束"});
}

// Guards against a release that never arrives. Giving up takes a hotkey still held, a last key
// change more than 60 s old, a system that reports the key up, and one more second without a
// release.
TEST(Controller, AKeyHeldWithoutNewsForOverAMinuteIsGivenUp) {
    // The trigger went down at 150 ms: the tick at 60150 ms finds it exactly
    // 60 s old, which is not yet stale; the next one finds it reported up,
    // and a second later, with still no release, it is given up.
    auto pending_since_150 = [](ScriptedDesk& p) {
        // The time of the trigger's last change, counted from the desk's own start. The last row
        // leaves it unset, and that recording simply goes on.
        p.pending_last_change = p.start + std::chrono::milliseconds(150);
    };
    // The system reports the trigger held until `ms` after the start.
    auto held_until = [pending_since_150](int ms, std::uint64_t max_secs = 300) {
        // Applies pending_since_150 first, then adds the system's answer. The lambda copies what
        // it uses because it runs later, inside run_cases.
        return [=](ScriptedDesk& p) {
            pending_since_150(p);
            // Seen by the ticks: with 70000 the tick at 69900 still finds the key held, the one at
            // 70150 finds it up, and the recording is given up at 71150.
            p.trigger_held_until = p.start + std::chrono::milliseconds(ms);
            // The default of 300 s keeps the length limit out of the rows that last 65 to 72 s;
            // the row on the limit passes 100 and ends at 100150.
            p.settings_.general.max_record_secs = max_secs;
        };
    };
    // The time is part of the text: found up at 60400, given up a second later. The row that ends
    // at 71150 therefore spells out its own line.
    const std::string given_up = "61400 hud warn dictation 没检测到松开快捷键，这段录音已放弃 for 2500";
    // What a held recording has shown by 150 ms, and no flag off yet. The locked and button rows
    // begin differently and are written in full.
    const std::vector<std::string> shown = {"0 flag on", "0 mic open", "150 cue start",
                                            "150 hud recording dictation " + kHeld};
    auto then = [&shown](std::vector<std::string> more) {
        std::vector<std::string> all = shown;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // In the row with a late release, the tick at 65150 finds the key up and giving up would be
    // due at 66150. The release at 65700 comes first, so the recording is processed as usual
    // instead of being lost.
    run_cases({
        {"a held hotkey whose key the system reports up", pending_since_150,
         {press(0), wait_until(62000)},
         then({"61400 mic close", "61400 flag off", given_up})},
        {"a key the system still reports held records on until its release", held_until(3600 * 1000),
         {press(0), wait_until(65000), release(65000), done(65100, 2)},
         then({"65000 mic close", "65000 cue stop", "65000 process 2 dictation audio", "65100 flag off"})},
        {"... or until the length limit", held_until(3600 * 1000, 100),
         {press(0), wait_until(101000)},
         then({"100150 mic close", "100150 cue stop", "100150 process 2 dictation audio"})},
        {"a key let go unseen after the minute is given up a second after it was found up",
         held_until(70000),
         {press(0), wait_until(72000)},
         then({"71150 mic close", "71150 flag off",
               "71150 hud warn dictation 没检测到松开快捷键，这段录音已放弃 for 2500"})},
        {"a release that reaches the controller after the system reported the key up ends it as usual",
         held_until(65000),
         {press(0), wait_until(65700), release(65700), done(65800, 2)},
         then({"65700 mic close", "65700 cue stop", "65700 process 2 dictation audio", "65800 flag off"})},
        {"a locked recording is not", pending_since_150,
         {press(0), release(100), wait_until(61000)},
         {"0 flag on", "0 mic open", "100 cue start", "100 hud locked dictation " + kLocked}},
        {"a button recording is not", pending_since_150,
         {button(0, true), wait_until(61000)},
         {"0 flag on", "0 mic open", "0 cue start", "0 hud recording dictation " + kButton}},
        {"nothing armed, nothing to give up", {},
         {press(0), wait_until(61000)},
         {"0 flag on", "0 mic open", "150 cue start", "150 hud recording dictation " + kHeld}},
    });
    // Played once more outside the table to read the log, whose warning is worded differently from
    // the HUD text.
    LogCapture log;
    ControllerRig rig;
    pending_since_150(rig.desk);
    rig.play({press(0), wait_until(62000)});
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"[WARN] 按住的快捷键很久没有动静，可能松开时没检测到，放弃这段录音"});
}

// Each start first clears the scene and then sets the one of the rule that matches the foreground
// program, so a scene cannot carry over from the recording before.
TEST(Controller, TheRecordingGoesToTheMatchedRulesScene) {
    ControllerRig rig;
    // Scene calls are recorded only on request, which keeps them out of the other tests' expected
    // lists.
    rig.desk.log_scene = true;
    // The spaces around the name are deliberate: the scene must arrive trimmed, as 写作. The rule
    // applies to gedit, the program the desk reports at first.
    rig.desk.settings_.rules = {AppRule{" 写作 ", "gedit", "", RulePolish::inherit, RuleMethod::inherit}};
    rig.play({press(0), release(500), done(600, 2)});
    // No rule names xterm, so the second recording must end up with an empty scene.
    rig.desk.target.exe_name = "xterm";
    rig.play({press(1000)});
    std::vector<std::string> scenes;
    for (const auto& c : rig.desk.calls)
        if (c.find(" scene") != std::string::npos) scenes.push_back(c);
    // Two calls per start. At 0 the cleared scene is followed by 写作; at 1000 the second call is
    // empty as well, because no rule matched.
    EXPECT_EQ(scenes, (std::vector<std::string>{"0 scene ", "0 scene 写作", "1000 scene ", "1000 scene "}));
    // The second recording is still held, so there is just the first one's job.
    ASSERT_EQ(rig.desk.jobs.size(), 1u);
    EXPECT_EQ(rig.desk.jobs[0].target, (ForegroundTarget{"gedit", 4242, 0x3c00007}));
}

TEST(Controller, TheMicrophoneOpensOnTheStoredDevice) {
    ControllerRig rig;
    rig.desk.settings_.general.input_device = "USB 麦克风";
    rig.play({press(0)});
    // Index 0 is the flag going on; the open comes next and carries the stored device's name,
    // which is absent when none is set.
    EXPECT_EQ(rig.desk.calls[1], "0 mic open USB 麦克风");
}

// Takes out what is queued now, without waiting. Empty items, which mark the end of the audio, are
// skipped, so the result does not tell whether a marker came.
std::vector<AudioChunk> drain(Receiver<AudioItem>& rx) {
    std::vector<AudioChunk> out;
    // Ends on the first status other than ok, which covers both an empty and a closed channel.
    for (auto got = rx.try_recv(); got.status == RecvStatus::ok; got = rx.try_recv())
        if (*got.value) out.push_back(**got.value);
    return out;
}

// Audio that arrives before the session exists is kept and handed over as one chunk when it
// starts; from then on each piece is a chunk of its own. Dropping the early part would lose the
// first words spoken.
TEST(Controller, StreamedAudioWaitsForTheSessionThenFlowsInOrder) {
    ControllerRig rig;
    rig.desk.protocol = SpeechProtocol::stream;
    // Stops at 100, before the hold timer at 150, so the microphone is open but no session has
    // started.
    rig.play({press(0), wait_until(100)});
    ASSERT_TRUE(rig.desk.sink);
    const std::int16_t a[] = {1, 2}, b[] = {3}, c[] = {4}, d[] = {5};
    rig.desk.sink(a);
    rig.desk.sink(b);
    rig.play({wait_until(200)});  // the hold timer starts the session
    ASSERT_EQ(rig.desk.live_audio.size(), 1u);
    rig.desk.sink(c);
    // a and b came before the session and arrive joined as 1, 2, 3; c came after and stays
    // separate.
    EXPECT_EQ(drain(rig.desk.live_audio[0]), (std::vector<AudioChunk>{{1, 2, 3}, {4}}));
    rig.play({release(500)});
    // The release has already turned the tap off, so this piece must not show up in the session's
    // channel, as the last check confirms.
    rig.desk.sink(d);  // the tail flushed at the stop
    ASSERT_EQ(rig.desk.jobs.size(), 1u);
    ASSERT_TRUE(rig.desk.jobs[0].live);
    // The session's audio channel now belongs to the run alone.
    EXPECT_EQ(drain(rig.desk.live_audio[0]), std::vector<AudioChunk>{});
}

// The failure costs only the live session: it is logged as a warning with the reason, and the job
// carries the recorded audio for an upload.
TEST(Controller, ASessionThatCannotStartLeavesTheRecordingToTheUpload) {
    LogCapture log;
    ControllerRig rig;
    rig.desk.protocol = SpeechProtocol::stream;
    rig.desk.live_error = "地址不对";
    rig.play({press(0), wait_until(200), release(500)});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[WARN] 实时识别不可用，松开后整段识别：地址不对"});
    ASSERT_EQ(rig.desk.jobs.size(), 1u);
    EXPECT_FALSE(rig.desk.jobs[0].live);
    EXPECT_TRUE(rig.desk.jobs[0].audio);
}

// Dropping the sender without a marker lets the receiving side tell a cancelled session from one
// whose audio is complete.
TEST(Controller, ACancelledSessionLosesItsAudioWithoutTheEndMarker) {
    ControllerRig rig;
    rig.desk.protocol = SpeechProtocol::stream;
    rig.play({press(0), wait_until(200), esc(300)});
    ASSERT_EQ(rig.desk.live_audio.size(), 1u);
    // Reads the channel directly because drain would skip a marker. The status closed on the first
    // read means that nothing was queued and the sender is gone.
    auto got = rig.desk.live_audio[0].try_recv();
    EXPECT_EQ(got.status, RecvStatus::closed);
}

// Calls the limit's rule directly at its edges: 0 is raised to 10, 801 is cut to 800 for an
// upload, and 1800 stays as it is with a realtime session.
TEST(Controller, TheLimitIsAtLeastTenSecondsAndAtMost800WhileUploading) {
    struct Row {
        std::uint64_t setting;
        // A plain flag for this row, unrelated to the Setup of the same name further up.
        bool streaming;
        std::uint64_t limit;
    };
    // The largest value has to come back unchanged; arithmetic that wrapped around would turn it
    // into a tiny limit.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const Row& r : {Row{0, false, 10}, Row{10, false, 10}, Row{11, true, 11}, Row{800, false, 800},
                         Row{801, false, 800}, Row{1800, true, 1800}, Row{most, true, most}}) {
        SCOPED_TRACE(r.setting);
        EXPECT_EQ(recording_limit_secs(r.setting, r.streaming), r.limit);
    }
}

}  // namespace
}  // namespace vornask
