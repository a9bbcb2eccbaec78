/*
 * Plays scripted input into the hook engine and checks, step by step, what it swallows, what it
 * asks to replay and which codes reach the sink. Hotkeys, sink and recording flag live in a
 * HotkeyStateCell that the engine shares with free functions such as apply_hotkeys and
 * begin_hotkey_capture, so a script can change them between two keys. Time and physical key state
 * are supplied by the tests, so nothing waits on a real clock or keyboard. Hotkeys and a sink have
 * to be in place before input is sent, because without a sink keys simply pass. Separate tests
 * cover a long hold, the recording flag, the capture deadline and the turning of capture codes
 * into window events.
 */
#include "hotkey/hook_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "hotkey/capture_events.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

constexpr std::uint16_t LShift = 0xA0, LCtrl = 0xA2, RCtrl = 0xA3, LAlt = 0xA4, RAlt = 0xA5,
                        LWin = 0x5B, Esc = 0x1B, Space = 0x20, A = 0x41, C = 0x43, X = 0x58;

constexpr RecordingMode dictation = RecordingMode::dictation, command = RecordingMode::command;
HookCode pressed(RecordingMode mode) { return hook_code(HookKind::pressed, mode); }
HookCode released(RecordingMode mode) { return hook_code(HookKind::released, mode); }
HookCode aborted(RecordingMode mode) { return hook_code(HookKind::aborted, mode); }
const HookCode esc_cancel = hook_code(HookKind::esc_cancel);
const HookCode reset = hook_code(HookKind::reset);
const HookCode capture_end = hook_code(HookKind::capture_end);
HookCode captured(std::uint16_t vk, bool down) { return capture_key_code(vk, down); }

// An expected replay step for a key the engine puts back or taps itself.
ReplayStep key(std::uint16_t vk, bool down) { return {ReplayStep::Kind::key, vk, down}; }
// Stands for the event being handled, so its key fields stay at zero. It follows the handed-back
// modifier, which is why such rows also expect the event to be swallowed: the application must get
// the modifier first and then the key or click.
const ReplayStep current{ReplayStep::Kind::current, 0, false};

class FakeHost : public PhysicalKeys {
public:
    // Not part of the PhysicalKeys interface: the tests hand this time to the engine with each
    // event.
    HookInstant t{};
    // Kept apart from the events sent, so a script can make the two disagree, as when a release
    // never reaches the hook.
    std::array<bool, 256> physical{};
    bool key_is_down(std::uint16_t vk) const override { return physical[vk & 0xFF]; }
};

// One line of a script: at `ms` milliseconds do `op`; for input events the
// engine must answer `swallow` with `replay`, and the sink must have received
// exactly `codes` meanwhile.
enum class Op {
    // `down` and `up` change the physical table and send an event. `injected_down` sends an event
    // without touching the table, and the two `physical_` operations touch the table without
    // sending one.
    down, up, injected_down, mouse, desktop_switch,
    capture_start, capture_stop, pause, resume, apply,
    physical_down, physical_up, recording_on, recording_off, drop_sink,
};

struct Row {
    // Counted from the start of the script, not from the previous row.
    int ms = 0;
    Op op = Op::down;
    std::uint16_t vk = 0;
    // Compared, like `replay`, only for operations that give a decision, meaning key and mouse
    // input.
    bool swallow = false;
    // The full list for this row in order; leaving it empty demands that nothing is sent.
    std::vector<HookCode> codes = {};
    std::vector<ReplayStep> replay = {};
    HookMouseAction mouse = HookMouseAction::left_down;
};

Row down(int ms, std::uint16_t vk, bool swallow, std::vector<HookCode> codes = {},
         std::vector<ReplayStep> replay = {}) {
    return {ms, Op::down, vk, swallow, std::move(codes), std::move(replay)};
}
Row up(int ms, std::uint16_t vk, bool swallow, std::vector<HookCode> codes = {}) {
    return {ms, Op::up, vk, swallow, std::move(codes)};
}
Row mouse(int ms, HookMouseAction action, bool swallow, std::vector<HookCode> codes = {},
          std::vector<ReplayStep> replay = {}) {
    return {ms, Op::mouse, 0, swallow, std::move(codes), std::move(replay), action};
}
// For rows that are not input. The false given for `swallow` is never compared, and `vk` matters
// only to the physical key operations.
Row act(int ms, Op op, std::vector<HookCode> codes = {}, std::uint16_t vk = 0) {
    return {ms, op, vk, false, std::move(codes)};
}

struct Scenario {
    // Also becomes the test's name through the lambda that ends the table, so it must be unique
    // and keep to letters and digits as GoogleTest requires.
    std::string name;
    // Both texts are used at the start and again by Op::apply, which therefore installs the same
    // bindings a second time.
    std::string dictation = "RAlt";
    std::string command = "RCtrl";
    bool esc_cancel = true;
    std::vector<Row> rows;
};

// Found by GoogleTest through argument-dependent lookup; a failing case is then shown by name
// instead of as a dump of bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class HookScript : public ::testing::TestWithParam<Scenario> {};

TEST_P(HookScript, Runs) {
    const Scenario& s = GetParam();
    HotkeyStateCell cell;
    FakeHost host;
    std::vector<HookCode> codes;
    // A mistyped hotkey in a scenario ends the test here instead of surfacing as puzzling row
    // failures.
    ASSERT_TRUE(apply_hotkeys(cell, s.dictation, s.command, s.esc_cancel));
    cell.lock()->sink = [&](HookCode c) { codes.push_back(c); };
    HookEngine engine(cell, host);

    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const Row& r = s.rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " at " + std::to_string(r.ms) + " ms");
        // The engine drops a held trigger after more than two seconds without an event for it. In
        // the lost-release script the press at 0 is repeated at 2000, exactly on the limit, and
        // stays one press; the next event at 4001 comes 2001 ms later, so the old press is aborted
        // and a new one begins.
        host.t = HookInstant{} + std::chrono::milliseconds(r.ms);
        // Each row lists only its own codes, so those of the row before must be gone.
        codes.clear();
        // Stays empty for operations that are not input, which skips the swallow and replay checks
        // below.
        std::optional<HookDecision> decision;
        switch (r.op) {
        // The table is updated first, so a lookup made during on_key sees the key as down. A
        // foreign key pressed while a modifier-only hotkey is held aborts it: C after RAlt is
        // swallowed and replayed behind RAlt. If that key completes the other binding, as A does
        // with RCtrl and RCtrl+A, the engine switches to it and replays nothing.
        case Op::down: host.physical[r.vk] = true; decision = engine.on_key({r.vk, true, false}, host.t); break;
        // A release normally follows its press: swallowed if the press was, passed if the press
        // reached the application. After a hand-back the application has seen the modifier go
        // down, so its release must pass or the key would seem stuck there.
        case Op::up: host.physical[r.vk] = false; decision = engine.on_key({r.vk, false, false}, host.t); break;
        // The last flag marks input the engine's own side injected. Such an event passes, fires no
        // hotkey and is not reported during capture; otherwise replayed keys would be handled a
        // second time.
        case Op::injected_down: decision = engine.on_key({r.vk, true, true}, host.t); break;
        // Left button, wheels and side buttons abort a held modifier-only hotkey and are replayed
        // after its modifier, so that Alt+click still works. The `other` action changes nothing,
        // and with a main-key hotkey such as Ctrl+Space, or during capture, the mouse passes
        // untouched. A trigger that has already gone stale is aborted without any replay.
        case Op::mouse: decision = engine.on_mouse({r.mouse, false}, host.t); break;
        // Aborts a held hotkey first and then sends reset. The record of held and swallowed keys
        // is dropped too, so a RAlt release that comes afterwards passes.
        case Op::desktop_switch: engine.on_desktop_switch(); break;
        // Capture lasts fifteen seconds from this moment, limit included: a key at 15000 is still
        // captured, one at 15001 ends capture and is then handled normally. Starting again moves
        // the deadline, so after a restart at 10000 a key at 24000 is captured and one at 25011 is
        // not. A hotkey held at the start is aborted.
        case Op::capture_start: begin_hotkey_capture(cell, host.t); break;
        // Starting capture has already cleared the swallowed presses, so a RAlt held since before
        // it is released to the application after this.
        case Op::capture_stop: end_hotkey_capture(cell); break;
        // Aborts a held hotkey but remembers that its press was swallowed, so the release is
        // swallowed too. Esc cancelling and capture go on working while paused.
        case Op::pause: set_hotkeys_paused(cell, true); break;
        case Op::resume: set_hotkeys_paused(cell, false); break;
        // Aborts a held hotkey even though the texts are unchanged; its release is still swallowed
        // and the next press fires afresh.
        case Op::apply: ASSERT_TRUE(apply_hotkeys(cell, s.dictation, s.command, s.esc_cancel)); break;
        case Op::physical_down: host.physical[r.vk] = true; break;
        // Used for a release the hook never saw. With LCtrl marked up here, the engine notices at
        // the next key, forgets LCtrl and lets a lone RAlt fire.
        case Op::physical_up: host.physical[r.vk] = false; break;
        // Esc is swallowed and reported as a cancel only while this flag is set and the esc_cancel
        // setting is on.
        case Op::recording_on: cell.recording = true; break;
        case Op::recording_off: cell.recording = false; break;
        // With nobody to receive codes the engine lets keys through, Esc during a recording
        // included.
        case Op::drop_sink: cell.lock()->sink = nullptr; break;
        }
        // Checked for every row, so a code sent by a pause, a capture start or a desktop switch is
        // caught as well.
        EXPECT_EQ(codes, r.codes);
        if (decision) {
            EXPECT_EQ(decision->swallow, r.swallow);
            // Copied into a vector so that it can be compared with the row's list and printed on
            // failure.
            std::vector<ReplayStep> replay(decision->replay().begin(), decision->replay().end());
            EXPECT_EQ(replay, r.replay);
        }
    }
}

const HookMouseAction Left = HookMouseAction::left_down;

// Windows takes Alt or Win pressed and released with nothing between as a request for the menu bar
// or the Start menu. When Alt+Space or Win+A fires, the application has seen the modifier but not
// the swallowed main key, so a tap of kVkDummy is expected. Ctrl+Space needs none, nor does RAlt+A
// after RAlt itself was swallowed. Comments within the scripts mark the rows where a limit or a
// remembered press decides.
INSTANTIATE_TEST_SUITE_P(
    Engine, HookScript,
    ::testing::Values(
        Scenario{"HeldModifierHotkeyIsOnePressAndRelease", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            down(500, RAlt, true),  // auto-repeat
            down(530, RAlt, true),
            down(2500, RAlt, true),  // repeats keep the press fresh
            up(2600, RAlt, true, {released(dictation)}),
            down(2700, A, false),
            up(2710, A, false)}},

        Scenario{"ForeignKeyHandsTheModifierBackInOrder", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            down(100, C, true, {aborted(dictation)}, {key(RAlt, true), current}),
            up(150, C, false),
            down(160, C, false),  // nothing armed: plain typing
            up(200, RAlt, false)}},

        Scenario{"CommandModifierKeepsCtrlShortcutsWorking", "RAlt", "RCtrl", true, {
            down(0, RCtrl, true, {pressed(command)}),
            down(50, C, true, {aborted(command)}, {key(RCtrl, true), current}),
            up(80, C, false),
            up(90, RCtrl, false)}},

        Scenario{"ForeignKeyThatFiresTheOtherBindingSwitchesToIt", "RCtrl", "RCtrl+A", true, {
            down(0, RCtrl, true, {pressed(dictation)}),
            down(100, A, true, {aborted(dictation), pressed(command)}),
            down(130, A, true),  // auto-repeat of the new trigger
            up(200, A, true, {released(command)}),
            up(250, RCtrl, true)}},  // its press was swallowed, so is its release

        // The application never saw the swallowed right Alt, so pressing A
        // again needs no dummy key.
        Scenario{"SwallowedAltNeedsNoDummyKey", "RAlt", "RAlt+A", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            down(100, A, true, {aborted(dictation), pressed(command)}),
            up(200, A, true, {released(command)}),
            down(300, A, true, {pressed(command)}),
            up(400, A, true, {released(command)}),
            up(500, RAlt, true)}},

        Scenario{"MouseButtonAbandonsModifierHotkey", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            mouse(10, HookMouseAction::other, false),
            mouse(100, Left, true, {aborted(dictation)}, {key(RAlt, true), current}),
            mouse(110, Left, false),  // nothing armed any more
            up(200, RAlt, false)}},

        Scenario{"WheelAndSideButtonsAbandonToo", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            mouse(10, HookMouseAction::wheel, true, {aborted(dictation)}, {key(RAlt, true), current}),
            up(20, RAlt, false),
            down(30, RCtrl, true, {pressed(command)}),
            mouse(40, HookMouseAction::x_down, true, {aborted(command)}, {key(RCtrl, true), current}),
            up(50, RCtrl, false),
            down(60, RCtrl, true, {pressed(command)}),
            mouse(70, HookMouseAction::hwheel, true, {aborted(command)}, {key(RCtrl, true), current})}},

        Scenario{"MouseDuringKeyCombinationOrCapturePasses", "Ctrl+Space", "RCtrl", true, {
            down(0, LCtrl, false),
            down(10, Space, true, {pressed(dictation)}),
            mouse(20, Left, false),
            up(30, Space, true, {released(dictation)}),
            up(40, LCtrl, false),
            act(50, Op::capture_start),
            mouse(60, Left, false)}},

        Scenario{"MouseAfterTheTriggerWentStaleGivesNoReplay", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            mouse(2001, Left, false, {aborted(dictation)}),
            // the trigger now counts as up: a lone RCtrl fires
            down(2100, RCtrl, true, {pressed(command)})}},

        Scenario{"KeyCombinationTapsTheDummyKeyWhenAltWasSeen", "Alt+Space", "RCtrl", true, {
            down(0, LAlt, false),
            down(100, Space, true, {pressed(dictation)}, {key(kVkDummy, true), key(kVkDummy, false)}),
            down(130, X, false),  // other keys reach the application while it is held
            up(140, X, false),
            up(200, Space, true, {released(dictation)}),
            up(210, LAlt, false)}},

        Scenario{"WinCombinationTapsTheDummyKey", "Win+A", "RCtrl", true, {
            down(0, LWin, false),
            down(10, A, true, {pressed(dictation)}, {key(kVkDummy, true), key(kVkDummy, false)})}},

        Scenario{"CtrlCombinationNeedsNoDummyKey", "Ctrl+Space", "RCtrl", true, {
            down(0, LCtrl, false),
            down(10, Space, true, {pressed(dictation)}),
            down(20, Space, true),
            up(30, LCtrl, false),  // the modifier's release does not end it
            up(40, Space, true, {released(dictation)})}},

        Scenario{"ModifierOnlyComboKeysOfItsOwnGroupsPass", "Ctrl+Shift", "RAlt", true, {
            down(0, LCtrl, false),
            down(10, LShift, true, {pressed(dictation)}),
            down(20, LCtrl, false),  // repeat of the passed modifier
            up(40, LShift, true, {released(dictation)}),
            up(50, LCtrl, false)}},

        Scenario{"ModifierHotkeyDoesNotFireWithAnotherModifierHeld", "RAlt", "RCtrl", true, {
            down(0, LCtrl, false),
            down(10, RAlt, false),
            up(20, RAlt, false),
            up(30, LCtrl, false),
            down(40, RAlt, true, {pressed(dictation)})}},

        Scenario{"EscCancelsRunningRecording", "RAlt", "RCtrl", true, {
            down(0, Esc, false),
            up(10, Esc, false),
            act(20, Op::recording_on),
            down(30, Esc, true, {esc_cancel}),
            down(60, Esc, true),  // auto-repeat
            up(90, Esc, true)}},

        Scenario{"EscCancelOffLetsEscThrough", "RAlt", "RCtrl", false, {
            act(0, Op::recording_on),
            down(10, Esc, false),
            up(20, Esc, false)}},

        Scenario{"PausedHotkeysPassButEscStillCancels", "RAlt", "RCtrl", true, {
            act(0, Op::pause),
            down(10, RAlt, false),
            up(20, RAlt, false),
            act(30, Op::recording_on),
            down(40, Esc, true, {esc_cancel}),
            up(50, Esc, true),
            act(60, Op::resume),
            down(70, RAlt, true, {pressed(dictation)})}},

        Scenario{"PausingWhileHeldAbortsAndTheReleasePassesQuietly", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            act(10, Op::pause, {aborted(dictation)}),
            up(20, RAlt, true)}},  // its press was swallowed

        Scenario{"DesktopSwitchAbortsAndForgetsHeldKeys", "RAlt", "RCtrl", true, {
            down(0, LCtrl, false),
            down(10, RAlt, false),  // left Ctrl is held: RAlt alone does not fire
            up(15, RAlt, false),
            down(20, RAlt, false),
            act(30, Op::desktop_switch, {reset}),
            down(40, RAlt, true, {pressed(dictation)}),
            act(50, Op::desktop_switch, {aborted(dictation), reset}),
            up(60, RAlt, false),  // nothing swallowed any more
            up(70, LCtrl, false)}},

        Scenario{"LostReleaseOfTheTriggerIsForgottenAfterTwoSeconds", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            down(2000, RAlt, true),  // exactly 2 s: still a repeat
            down(4001, RAlt, true, {aborted(dictation), pressed(dictation)}),
            up(4100, RAlt, true, {released(dictation)})}},

        Scenario{"ForeignKeyAfterStaleTriggerPassesWithoutReplay", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            down(2500, C, false, {aborted(dictation)}),
            down(2600, RCtrl, true, {pressed(command)})}},  // RAlt counts as up again

        Scenario{"ModifierWithLostReleaseIsRepairedOnNextKey", "RAlt", "RCtrl", true, {
            down(0, LCtrl, false),
            act(10, Op::physical_up, {}, LCtrl),  // its release never reached the hook
            down(20, RAlt, true, {pressed(dictation)})}},

        Scenario{"CaptureReportsAndSwallowsEveryKey", "RAlt", "RCtrl", true, {
            act(0, Op::capture_start),
            down(100, LCtrl, true, {captured(LCtrl, true)}),
            down(200, A, true, {captured(A, true)}),
            down(230, A, true, {captured(A, true)}),  // auto-repeat reported too
            up(300, A, true, {captured(A, false)}),
            up(400, LCtrl, true, {captured(LCtrl, false)}),
            down(500, RAlt, true, {captured(RAlt, true)}),  // hotkeys do not fire
            up(510, RAlt, true, {captured(RAlt, false)}),
            down(600, Esc, true, {capture_end}),
            up(650, Esc, false),
            down(700, RAlt, true, {pressed(dictation)})}},

        Scenario{"CaptureEndsOnTheFirstKeyAfterItsDeadline", "RAlt", "RCtrl", true, {
            act(0, Op::capture_start),
            down(15000, A, true, {captured(A, true)}),  // exactly 15 s: still capturing
            up(15001, A, false, {capture_end}),
            down(20000, RAlt, true, {pressed(dictation)})}},

        Scenario{"CaptureDeadlineKeyIsHandledAsHotkey", "RAlt", "RCtrl", true, {
            act(0, Op::capture_start),
            down(16000, RAlt, true, {capture_end, pressed(dictation)})}},

        Scenario{"CaptureStartAbortsHeldHotkeyAndItsReleaseIsCaptured", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            act(10, Op::capture_start, {aborted(dictation)}),
            up(20, RAlt, true, {captured(RAlt, false)}),
            act(30, Op::capture_stop),
            down(40, C, false)}},

        Scenario{"CaptureStoppedReleasesAreNotSwallowed", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            act(10, Op::capture_start, {aborted(dictation)}),
            act(20, Op::capture_stop),
            up(30, RAlt, false)}},  // the capture forgot the swallowed press

        Scenario{"CaptureWorksWhilePaused", "RAlt", "RCtrl", true, {
            act(0, Op::pause),
            act(10, Op::capture_start),
            down(20, A, true, {captured(A, true)}),
            down(30, Esc, true, {capture_end})}},

        Scenario{"RestartingCaptureGivesAFresh15Seconds", "RAlt", "RCtrl", true, {
            act(0, Op::capture_start),
            act(10000, Op::capture_start),
            down(24000, A, true, {captured(A, true)}),
            down(25011, A, false, {capture_end})}},

        Scenario{"OwnInjectedInputPassesUntouched", "RAlt", "RCtrl", true, {
            Row{0, Op::injected_down, RAlt, false},
            act(5, Op::capture_start),
            Row{10, Op::injected_down, A, false},
            act(15, Op::capture_stop),
            down(20, RAlt, true, {pressed(dictation)})}},

        Scenario{"WithoutSinkKeysPass", "RAlt", "RCtrl", true, {
            act(0, Op::drop_sink),
            down(10, RAlt, false),
            up(20, RAlt, false),
            act(30, Op::recording_on),
            down(40, Esc, false)}},

        Scenario{"NewBindingsAbortTheHeldOne", "RAlt", "RCtrl", true, {
            down(0, RAlt, true, {pressed(dictation)}),
            act(10, Op::apply, {aborted(dictation)}),
            up(20, RAlt, true),
            down(30, RAlt, true, {pressed(dictation)})}}),
    [](const auto& info) { return info.param.name; });

// A key held for minutes with auto-repeat stays one press; a thousand other
// keys typed meanwhile neither fire nor get swallowed.
TEST(HookEngine, LongHoldAndBurstOfTyping) {
    // `codes` is never cleared in this test, so the last check covers the whole run.
    HotkeyStateCell cell;
    FakeHost host;
    std::vector<HookCode> codes;
    ASSERT_TRUE(apply_hotkeys(cell, "Ctrl+Space", "RCtrl", true));
    cell.lock()->sink = [&](HookCode c) { codes.push_back(c); };
    HookEngine engine(cell, host);

    // Ctrl has to be down physically as well, or the engine would treat its release as lost and
    // Space would not fire.
    host.physical[LCtrl] = true;
    EXPECT_FALSE(engine.on_key({LCtrl, true}, host.t).swallow);
    EXPECT_TRUE(engine.on_key({Space, true}, host.t).swallow);
    // Steps of 30 ms up to five minutes make 9999 repeats, each far inside the two-second limit,
    // so the press never goes stale.
    for (int ms = 30; ms < 5 * 60 * 1000; ms += 30) {
        host.t = HookInstant{} + std::chrono::milliseconds(ms);
        ASSERT_TRUE(engine.on_key({Space, true}, host.t).swallow);
    }
    // The clock stands still during this loop, so the held Space stays fresh. The codes run from
    // 0x41 to 0x5A, A to Z, and so never meet the main key.
    for (int i = 0; i < 1000; ++i) {
        std::uint16_t vk = static_cast<std::uint16_t>(0x41 + i % 26);
        ASSERT_FALSE(engine.on_key({vk, true}, host.t).swallow);
        ASSERT_FALSE(engine.on_key({vk, false}, host.t).swallow);
    }
    EXPECT_TRUE(engine.on_key({Space, false}, host.t).swallow);
    EXPECT_EQ(codes, (std::vector<HookCode>{pressed(dictation), released(dictation)}));
}

TEST(HookEngine, EscCancelsOnlyWhileTheCellSaysARecordingRuns) {
    // Reports every key as up; Esc needs no modifier, so that does not affect the outcome.
    struct Host : PhysicalKeys {
        HookInstant t{};
        bool key_is_down(std::uint16_t) const override { return false; }
    } host;
    HotkeyStateCell cell;
    std::vector<HookCode> codes;
    ASSERT_TRUE(apply_hotkeys(cell, "RAlt", "RCtrl", true));
    cell.lock()->sink = [&](HookCode c) { codes.push_back(c); };
    HookEngine engine(cell, host);
    cell.recording = true;
    EXPECT_TRUE(engine.on_key({Esc, true}, host.t).swallow);
    // Swallowed because its press was, which keeps the application from seeing a release without a
    // press.
    EXPECT_TRUE(engine.on_key({Esc, false}, host.t).swallow);
    cell.recording = false;
    // The same key passes once the flag is off, which shows that the engine reads it afresh for
    // each event.
    EXPECT_FALSE(engine.on_key({Esc, true}, host.t).swallow);
    // One code for two presses: the second Esc sent nothing.
    EXPECT_EQ(codes, std::vector<HookCode>{esc_cancel});
}

TEST(CaptureEvents, RoutesCaptureCodesToTheMainWindow) {
    RecordingEventSink sink;
    // `routed` tells whether the code belongs to capture; `emitted` is the event name, JSON
    // payload and target window, or empty when nothing may be sent. A key without a display name,
    // such as 0xE8, is still reported, with null as its name.
    struct Case { HookCode code; bool routed; std::optional<RecordedEvent> emitted; };
    const Case cases[] = {
        {captured(LCtrl, true), true, RecordedEvent{"hotkey-capture", R"({"key":"LCtrl","down":true})", "main"}},
        {captured(A, false), true, RecordedEvent{"hotkey-capture", R"({"key":"A","down":false})", "main"}},
        {captured(0x65, true), true, RecordedEvent{"hotkey-capture", R"({"key":"Numpad5","down":true})", "main"}},
        {captured(0xE8, true), true, RecordedEvent{"hotkey-capture", R"({"key":null,"down":true})", "main"}},
        {capture_end, true, RecordedEvent{"hotkey-capture-end", "null", "main"}},
        {pressed(dictation), false, std::nullopt},
        {aborted(command), false, std::nullopt},
        {esc_cancel, false, std::nullopt},
        {reset, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The sink gathers events across calls, so it is emptied before each case.
        sink.clear();
        EXPECT_EQ(route_capture_code(c.code, sink), c.routed);
        if (c.emitted) EXPECT_EQ(sink.events(), std::vector<RecordedEvent>{*c.emitted});
        else EXPECT_TRUE(sink.events().empty());
    }
    sink.fail_with("窗口不在了");
    // The result tells whose code it was, not whether the event arrived, so it stays true with a
    // failing sink.
    EXPECT_TRUE(route_capture_code(capture_end, sink));  // a lost event is not an error
}

}  // namespace
}  // namespace vornask

namespace vornask {
namespace {

TEST(HookEngine, TellsUntilWhenCaptureModeLasts) {
    FakeHost host;
    HotkeyStateCell cell;
    ASSERT_TRUE(apply_hotkeys(cell, "RAlt", "RCtrl", true));
    // Does nothing, but a sink has to be set or the engine would let the keys pass; only the
    // decision matters here.
    cell.lock()->sink = [](HookCode) {};
    HookEngine engine(cell, host);
    const HookInstant start = HookInstant{} + std::chrono::seconds(1);
    // The last instant that still belongs to capture; the deadline is passed only after it.
    const HookInstant until = start + kCaptureDuration;

    // Outside capture there is no deadline to report, on press or on release.
    EXPECT_EQ(engine.on_key({A, true}, start).capture_until, std::nullopt);
    EXPECT_EQ(engine.on_key({A, false}, start).capture_until, std::nullopt);
    begin_hotkey_capture(cell, start);
    struct Step {
        const char* what;
        HookKeyEvent event;
        HookInstant at;
        // Expected in the decision for this event, after the event has taken effect; the Esc that
        // ends capture therefore already reports none.
        std::optional<HookInstant> capture_until;
    };
    // The steps run on one engine and depend on their order. The second comes a second later yet
    // reports the same instant: keys do not prolong capture, only a new begin_hotkey_capture does.
    for (const Step& step : {
             Step{"a key during capture", {A, true}, start, until},
             Step{"its release", {A, false}, start + std::chrono::seconds(1), until},
             Step{"Esc ends it", {Esc, true}, start + std::chrono::seconds(2), std::nullopt},
             Step{"after the end", {Esc, false}, start + std::chrono::seconds(3), std::nullopt},
         }) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(engine.on_key(step.event, step.at).capture_until, step.capture_until);
    }
    // Esc ended the first capture, so a second one is needed to reach the deadline.
    begin_hotkey_capture(cell, start);
    EXPECT_EQ(engine.on_key({A, true}, until + std::chrono::milliseconds(1)).capture_until, std::nullopt)
        << "a key after the deadline ends capture mode";
}

}  // namespace
}  // namespace vornask
