/*
 * Turns key, button, timer and run events into recording states and lists of actions. A recording
 * normally goes from Idle through Starting, Recording, Stopping and Processing back to Idle, and
 * each handler takes the old state by value and returns the next one. `handle` and `wake` queue
 * work in `pending_`, and `run` drains it until an action needs an answer; `answer` then applies
 * the result and drains the rest. Because of that, the caller must answer a waiting step before it
 * passes in another event. Serials from one counter tie hold timers and run reports to the
 * recording or run they belong to.
 */
#include "dictation/controller.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "speech/endpoint.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr const char* kNotLoggedIn =
    "还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的语音识别";
// A prefix, like kLiveUnavailable below: the reason from the failed call is appended to it.
constexpr const char* kCommandUnusable = "改写用不了：";
constexpr const char* kAudioThreadGone = "录音线程已退出";
constexpr const char* kMicrophoneTimeout = "打开麦克风超时";
constexpr const char* kBusy = "上一段还没处理完，稍后再试";
constexpr const char* kCancelled = "已取消";
constexpr const char* kDesktopSwitched = "锁屏或切换了桌面，录音已取消";
constexpr const char* kStaleKeyLog = "按住的快捷键很久没有动静，可能松开时没检测到，放弃这段录音";
constexpr const char* kStaleKeyText = "没检测到松开快捷键，这段录音已放弃";
constexpr const char* kLiveUnavailable = "实时识别不可用，松开后整段识别：";
constexpr const char* kDroppedByQuit = "程序退出，放弃这段还没处理完的录音";

// The button hint leaves out locking, because a button recording cannot be locked: `release_rule`,
// which sets the lock, is reached only for hotkey recordings.
constexpr const char* kHintHeld = "松开结束 · 单击锁定 · Esc 取消";
constexpr const char* kHintButton = "松开结束 · Esc 取消";
constexpr const char* kHintLocked = "再按一次结束 · Esc 取消";

constexpr milliseconds kRejectedHudTime{3500};
constexpr milliseconds kMicrophoneHudTime{2500};
constexpr milliseconds kLongCancelHudTime{2500};
constexpr milliseconds kShortCancelHudTime{700};
constexpr milliseconds kBusyHudTime{2500};
// Cancel texts of this many characters or more stay up longer.
constexpr std::size_t kLongCancelChars = 5;

constexpr std::uint64_t kShortestLimitSecs = 10;
constexpr std::uint64_t kUploadLimitSecs = 800;

using Action = ControllerAction;
using Level = ControllerAction::Log::Level;

HudState hud(HudPhase phase, RecordingMode mode, std::string detail) {
    return make_hud_state(phase, mode, "", std::move(detail));
}

bool same_mode(const ControllerEvent::KeyEvent& key, RecordingMode mode) { return key.code.mode == mode; }

// The first binding for the mode wins. Without one, callers differ: a locked recording ends on the
// next press, and the tap rule falls back to the setting alone.
std::optional<Hotkey> binding(const ControllerSnapshot& world, RecordingMode mode) {
    for (const HotkeyBinding& b : world.bindings)
        if (b.mode == mode) return b.hotkey;
    return std::nullopt;
}

}  // namespace

// The floor is applied before the upload cap. A setting of 5 gives 10 either way; a setting of
// 3600 gives 3600 while streaming and 800 otherwise.
std::uint64_t recording_limit_secs(std::uint64_t max_record_secs, bool streaming) {
    std::uint64_t limit = std::max(max_record_secs, kShortestLimitSecs);
    return streaming ? limit : std::min(limit, kUploadLimitSecs);
}

Controller::Controller(WeakSender<ControllerEvent> inbox) : inbox_(std::move(inbox)) {}

// The earlier of one tick from `now` and the nearest hold timer: with a timer due in 90 ms the
// result is now + 90 ms, with none it is now + 250 ms. An overdue timer gives a time already past,
// so the loop should wake at once.
DictationInstant Controller::deadline(DictationInstant now) const {
    DictationInstant next = now + kControllerTick;
    for (const HoldTimer& timer : hold_timers_) next = std::min(next, timer.due);
    return next;
}

ControllerStep Controller::handle(const ControllerEvent& event, const ControllerSnapshot& world) {
    // A hold timer is an event that was due before this one was sent: a key
    // event carries when it was sent; anything else is taken as sent now.
    const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value);
    // Replaces whatever the last call left pending, so an event passed in before an awaited answer
    // would drop that work.
    pending_ = Pending{};
    // One clock unit is taken off so that a key event goes ahead of a timer due at the same
    // instant. If a hold timer is due at 150 ms and the release was sent at exactly 150 ms, the
    // release is handled first.
    pending_->timers_until = key ? key->at - DictationInstant::duration(1) : world.now;
    pending_->event = event;
    Turn turn{world};
    return run(turn);
}

ControllerStep Controller::wake(const ControllerSnapshot& world) {
    // The tick runs only when a whole wait passed without any event, and a
    // hold timer is one.
    pending_ = Pending{};
    pending_->timers_until = world.now;
    pending_->tick = true;
    Turn turn{world};
    return run(turn);
}

// Applies the answer to the waiting state, then goes on with what the interrupted call had left in
// `pending_`. The answer may itself lead to another answered action, as when the foreground target
// leads to opening the microphone; `run` then returns straight away.
ControllerStep Controller::answer(ControllerAnswer answer, const ControllerSnapshot& world) {
    Turn turn{world};
    state_ = on_answer(turn, std::move(state_), std::move(answer));
    return run(turn);
}

// Takes one piece of work per pass: due timers first, then the event, then the tick. An answered
// action stops the loop with the rest still in `pending_`. For example, when a release arrives
// after its hold timer fell due, the timer may start a realtime session first, and the release
// waits here until that session's answer has been applied.
ControllerStep Controller::run(Turn& turn) {
    while (!turn.awaiting_answer && pending_) {
        std::uint64_t serial = 0;
        if (take_due_timer(pending_->timers_until, serial)) {
            pending_->timer_fired = true;
            state_ = dispatch(turn, std::move(state_), {ControllerEvent::HoldTimer{serial}});
        } else if (pending_->event) {
            // Taken out of `pending_` before it is dispatched: the handler may end the step on an
            // answered action, and the resumed loop would otherwise deliver the same event twice.
            ControllerEvent event = std::move(*pending_->event);
            pending_->event.reset();
            state_ = dispatch(turn, std::move(state_), event);
        } else if (pending_->tick && !pending_->timer_fired) {
            pending_->tick = false;
            // Recording is the one state with work of its own on a tick; in the others the tick
            // passes without effect.
            if (auto* recording = std::get_if<ControllerState::Recording>(&state_.value))
                state_ = tick(turn, std::move(recording->recording));
        } else {
            pending_.reset();
        }
    }
    return {std::move(turn.actions), deadline(turn.world.now)};
}

// Removes the earliest timer if it is due by `until`; the list is unsorted, so it is searched each
// time. Timers are not withdrawn when their recording ends. They still come out here later, and
// the serial checks in the handlers make them harmless.
bool Controller::take_due_timer(DictationInstant until, std::uint64_t& serial) {
    auto first = std::min_element(hold_timers_.begin(), hold_timers_.end(),
                                  [](const HoldTimer& a, const HoldTimer& b) { return a.due < b.due; });
    if (first == hold_timers_.end() || first->due > until) return false;
    serial = first->serial;
    hold_timers_.erase(first);
    return true;
}

void Controller::Turn::act(ControllerAction::Value action) {
    actions.push_back({std::move(action)});
    // An answered action has to be the last one of its step: `carry_out_step` keeps just the
    // answer of the final action, so anything added after it would lose the answer.
    if (actions.back().answered()) awaiting_answer = true;
}

void Controller::Turn::log(Level level, std::string text) { act(Action::Log{level, std::move(text)}); }

// The answered action always ends a step and the loop answers before it reads
// the inbox again, so Starting and Stopping never see an event.
ControllerState Controller::dispatch(Turn& turn, ControllerState state, const ControllerEvent& event) {
    // Once Quit has been handled the state stays as `on_quit` left it, and a second Quit has no
    // effect either.
    if (quit_) return state;
    if (std::holds_alternative<ControllerEvent::Quit>(event.value)) {
        quit_ = true;
        return on_quit(turn, std::move(state));
    }
    return std::visit(
        [&](auto& s) -> ControllerState {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ControllerState::Idle>) return on_idle(turn, event);
            else if constexpr (std::is_same_v<S, ControllerState::StartRejected>)
                return on_rejected(turn, std::move(s), event);
            else if constexpr (std::is_same_v<S, ControllerState::Recording>)
                return on_recording(turn, std::move(s.recording), event);
            else if constexpr (std::is_same_v<S, ControllerState::Processing>)
                return on_processing(turn, std::move(s), event);
            else return {std::move(s)};
        },
        state.value);
}

// An answer counts only in the state that asked for it; any other pairing leaves the state
// unchanged. Starting takes two answers in turn, the foreground target and then the microphone's
// outcome. For a cancelled recording the stopped audio is dropped here.
ControllerState Controller::on_answer(Turn& turn, ControllerState state, ControllerAnswer answer) {
    using A = ControllerAnswer;
    if (auto* starting = std::get_if<ControllerState::Starting>(&state.value)) {
        if (auto* read = std::get_if<A::ForegroundRead>(&answer.value))
            return open_microphone(turn, std::move(*starting), std::move(read->target));
        if (auto* started = std::get_if<A::AudioStarted>(&answer.value))
            return microphone_answered(turn, std::move(*starting), started->outcome);
    } else if (auto* recording = std::get_if<ControllerState::Recording>(&state.value)) {
        if (auto* live = std::get_if<A::LiveStarted>(&answer.value))
            return live_started(turn, std::move(recording->recording), std::move(live->live));
    } else if (auto* stopping = std::get_if<ControllerState::Stopping>(&state.value)) {
        if (auto* stopped = std::get_if<A::AudioStopped>(&answer.value)) {
            if (stopping->cancelled)
                return cancelled(turn, std::move(stopping->recording), stopping->cancel_text);
            return process(turn, std::move(stopping->recording), std::move(stopped->audio));
        }
    }
    return state;
}

// A hotkey press is dated by when the key event was sent, not by when it is handled, so a delay in
// the inbox does not shorten the measured hold. The button has no such time and uses the present;
// it starts dictation in every case.
ControllerState Controller::on_idle(Turn& turn, const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        if (key->code.kind == HookKind::pressed) return start_recording(turn, key->code.mode, key->at, false);
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) return start_recording(turn, RecordingMode::dictation, turn.world.now, true);
    }
    return {ControllerState::Idle{}};
}

// The start was refused while the hotkey was down, and the user has not been told yet. The error
// appears on the release of that hotkey or when the hold timer fires, whichever comes first. An
// aborted key, Esc, a reset or an Abort drops it silently.
ControllerState Controller::on_rejected(Turn& turn, ControllerState::StartRejected state,
                                        const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        switch (key->code.kind) {
            case HookKind::released:
                if (same_mode(*key, state.mode)) return show_start_error(turn, state);
                break;
            case HookKind::aborted:
                if (same_mode(*key, state.mode)) return {ControllerState::Idle{}};
                break;
            case HookKind::esc_cancel:
            case HookKind::reset: return {ControllerState::Idle{}};
            default: break;
        }
    } else if (const auto* timer = std::get_if<ControllerEvent::HoldTimer>(&event.value)) {
        // A timer from an earlier recording may still be in the list; the serial keeps it from
        // showing this error early.
        if (timer->serial == state.serial) return show_start_error(turn, state);
    } else if (std::holds_alternative<ControllerEvent::Abort>(event.value)) {
        return {ControllerState::Idle{}};
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) turn.act(Action::ButtonFinished{kBusy});
    }
    return {std::move(state)};
}

ControllerState Controller::on_recording(Turn& turn, ActiveRecording recording,
                                         const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value))
        return on_key_while_recording(turn, std::move(recording), *key);
    if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) {
            // A press during the button's own recording is ignored, while one during a hotkey
            // recording is answered as busy. In the same way a button release ends only a
            // recording that the button began.
            if (!recording.button) turn.act(Action::ButtonFinished{kBusy});
        } else if (recording.button) {
            return stop_and_process(turn, std::move(recording));
        }
        return {ControllerState::Recording{std::move(recording)}};
    }
    if (std::holds_alternative<ControllerEvent::Abort>(event.value))
        return cancel_recording(turn, std::move(recording), std::nullopt);
    if (const auto* timer = std::get_if<ControllerEvent::HoldTimer>(&event.value)) {
        // A quick tap may have brought up the HUD through `release_rule` before this timer fell
        // due. Without the `hud_shown` check the timer would start a second realtime session and
        // play the start cue again.
        if (timer->serial == recording.serial && !recording.hud_shown)
            return show_recording_hud(turn, std::move(recording));
    }
    return {ControllerState::Recording{std::move(recording)}};
}

// Presses, releases and aborts count only for the recording's own mode, and not for a button
// recording. Esc and a reset end the recording whatever its mode, lock or origin. Repeated presses
// of a key that is still held fall through, since the recording is not locked yet.
ControllerState Controller::on_key_while_recording(Turn& turn, ActiveRecording recording,
                                                   const ControllerEvent::KeyEvent& key) {
    const bool same = same_mode(key, recording.mode);
    switch (key.code.kind) {
        case HookKind::pressed:
            if (recording.locked && same) {
                // A hotkey with a main key ends on its press; one made of
                // modifiers only on the release of that press, so the
                // release does not reach the program as a lone modifier.
                auto hotkey = binding(turn.world, key.code.mode);
                // If the binding has gone in the meantime, the press ends the recording too,
                // rather than waiting for a release that would have to be matched to it.
                if (!hotkey || hotkey->key) return stop_and_process(turn, std::move(recording));
                recording.second_press = true;
            }
            break;
        case HookKind::released:
            // The release must follow a press seen since the lock, so a stray release does not end
            // a locked recording.
            if (recording.locked && recording.second_press && same)
                return stop_and_process(turn, std::move(recording));
            if (!recording.locked && !recording.button && same)
                return release_rule(turn, std::move(recording), key.at);
            break;
        case HookKind::aborted:
            if (recording.locked && same) {
                // The second press did not count, so its release must not end the recording; the
                // recording stays locked and goes on.
                recording.second_press = false;
            } else if (!recording.locked && !recording.button && same) {
                return cancel_recording(turn, std::move(recording), std::nullopt);
            }
            break;
        case HookKind::esc_cancel: return cancel_recording(turn, std::move(recording), kCancelled);
        case HookKind::reset: return cancel_recording(turn, std::move(recording), kDesktopSwitched);
        default: break;
    }
    return {ControllerState::Recording{std::move(recording)}};
}

// Decides what the release of a held hotkey means. With the tap rule on, a hold of 299 ms locks
// the recording and one of 300 ms ends it; with the rule off, even a 50 ms tap ends it and is
// processed. The Pause key follows the tap rule whatever the setting says. A release dated before
// the press counts as a hold of zero.
ControllerState Controller::release_rule(Turn& turn, ActiveRecording recording,
                                         DictationInstant released_at) {
    const auto held = std::max(released_at - recording.pressed_at, DictationInstant::duration::zero());
    bool tap_rule = turn.world.settings.hotkeys.tap_to_lock;
    if (!tap_rule) {
        auto hotkey = binding(turn.world, recording.mode);
        tap_rule = hotkey && hotkey->key == kVkPause;
    }
    if (!tap_rule || held >= kTapThreshold) return stop_and_process(turn, std::move(recording));
    recording.locked = true;
    // A tap of 100 ms normally ends before the hold timer, so the HUD, the start cue and any
    // realtime session still have to be started. After 200 ms they are usually there already, and
    // only the HUD's phase and hint need to change.
    if (!recording.hud_shown) return show_recording_hud(turn, std::move(recording));
    turn.act(Action::ShowHud{hud(HudPhase::locked, recording.mode, kHintLocked)});
    return {ControllerState::Recording{std::move(recording)}};
}

// While a run holds the state, Esc cancels it, presses of a hotkey or the button are told that it
// is busy, and the run's own reports release it. Releases, resets and Abort leave it running.
ControllerState Controller::on_processing(Turn& turn, ControllerState::Processing state,
                                          const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        if (key->code.kind == HookKind::esc_cancel) {
            // First, so the run shows nothing over the notice below.
            turn.act(Action::CancelRun{state.cancel});
            turn.act(Action::SetRecordingFlag{false});
            turn.act(Action::ShowHudFor{hud(HudPhase::warn, state.mode, kCancelled), kShortCancelHudTime});
            if (state.button) turn.act(Action::ButtonFinished{kCancelled});
            return {ControllerState::Idle{}};
        }
        if (key->code.kind == HookKind::pressed) {
            // Not a recording: the user hears and sees so, and what the run
            // shows stays readable.
            if (turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::error});
            turn.act(Action::ShowAside{kBusy, hud(HudPhase::warn, key->code.mode, kBusy), kBusyHudTime});
        }
    } else if (const auto* done = std::get_if<ControllerEvent::ProcessingDone>(&event.value)) {
        // A run may report its text first and its end later. By then a newer run can be in this
        // state, and the serial keeps the older run's late report from releasing it.
        if (done->serial == state.serial) return run_let_go(turn, state);
    } else if (const auto* in = std::get_if<ControllerEvent::TextInserted>(&event.value)) {
        // What the run still does (the user's clipboard, its row) needs
        // nothing of the user: a press records again, and Esc is the
        // program's to have again.
        if (in->serial == state.serial) return run_let_go(turn, state);
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) turn.act(Action::ButtonFinished{kBusy});
    }
    return {std::move(state)};
}

// Clears the recording flag that has been up since `open_microphone`. A waiting button is finished
// without a message, unlike the busy and cancelled cases.
ControllerState Controller::run_let_go(Turn& turn, const ControllerState::Processing& state) {
    turn.act(Action::SetRecordingFlag{false});
    if (state.button) turn.act(Action::ButtonFinished{std::nullopt});
    return {ControllerState::Idle{}};
}

ControllerState Controller::on_quit(Turn& turn, ControllerState state) {
    if (auto* recording = std::get_if<ControllerState::Recording>(&state.value)) {
        if (recording->recording.tap) turn.act(Action::DisableTap{recording->recording.tap});
        // The unanswered stop is used because the state goes straight to Idle: no Stopping state
        // is left to take an answer, and the recorded audio is not wanted.
        turn.act(Action::StopAudioUnanswered{});
        turn.act(Action::SetRecordingFlag{false});
        turn.log(Level::info, kDroppedByQuit);
    } else if (auto* processing = std::get_if<ControllerState::Processing>(&state.value)) {
        // A run whose text is going in already is left to finish: the quit
        // waits for it.
        turn.act(Action::DropRun{processing->claim, processing->cancel, kDroppedByQuit});
        // Esc is not kept from the user while the quit waits for the run.
        turn.act(Action::SetRecordingFlag{false});
    }
    return {ControllerState::Idle{}};
}

// Gives up a held recording whose release was lost, and ends one that has reached its length
// limit. Locked and button recordings have no held key to watch, so only the limit applies to
// them.
ControllerState Controller::tick(Turn& turn, ActiveRecording recording) {
    const DictationInstant now = turn.world.now;
    if (!recording.locked && !recording.button) {
        // The hook hears of a held key only when it repeats, and not every
        // system repeats a held modifier: a long silence means a lost
        // release only when the system no longer reports the key held.
        const std::optional<PendingTrigger>& trigger = turn.world.trigger;
        if (trigger && now - trigger->last_change > kSilentHoldGiveUpAfter && !trigger->reported_down) {
            // The grace runs from the first tick that finds the key both silent and up. With the
            // last news at 0 s and a tick every 250 ms, it starts at 60.25 s and the recording is
            // cancelled at 61.25 s. A key event or a report that the key is down clears it, and
            // the next grace starts afresh.
            if (!recording.trigger_up_since) recording.trigger_up_since = now;
            if (now - *recording.trigger_up_since >= kUnseenReleaseGrace) {
                turn.log(Level::warn, kStaleKeyLog);
                return cancel_recording(turn, std::move(recording), kStaleKeyText);
            }
        } else {
            recording.trigger_up_since.reset();
        }
    }
    // `live` is set only once a session has started, so a recording whose session failed gets the
    // upload limit even though it was begun for streaming.
    const std::uint64_t limit =
        recording_limit_secs(turn.world.settings.general.max_record_secs, recording.live.has_value());
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - recording.started_at);
    // The sign is checked before the cast: a negative count would turn into a huge unsigned number
    // and end the recording at once. The limit is looked at only on ticks, so a recording can run
    // slightly past it.
    if (elapsed.count() >= 0 && static_cast<std::uint64_t>(elapsed.count()) >= limit) {
        turn.log(Level::info, "录音达到 " + std::to_string(limit) + " 秒上限，自动结束");
        return stop_and_process(turn, std::move(recording));
    }
    return {ControllerState::Recording{std::move(recording)}};
}

// Runs the checks that need no microphone, then asks for the foreground target; `open_microphone`
// carries on when that answer comes.
ControllerState Controller::start_recording(Turn& turn, RecordingMode mode, DictationInstant pressed_at,
                                            bool button) {
    const Settings& settings = turn.world.settings;
    // Clears the scene of the previous recording first, so it does not linger if this start is
    // refused.
    turn.act(Action::SetScene{""});

    // The missing login matters here only for the built-in provider; other providers pass this
    // check without a token.
    if (settings.stt.provider.value() == SpeechProvider::builtin && !turn.world.token)
        return reject_start(turn, kNotLoggedIn, mode, pressed_at, button);
    // Only command mode depends on the language model from the start, so dictation is not refused
    // for an unusable one.
    if (mode == RecordingMode::command) {
        if (auto llm = resolve_llm_endpoint(settings.llm, turn.world.token, turn.world.services.llm); !llm)
            return reject_start(turn, kCommandUnusable + llm.error(), mode, pressed_at, button);
    }

    ControllerState::Starting starting;
    starting.pressed_at = pressed_at;
    starting.mode = mode;
    starting.button = button;
    switch (resolve_stt_endpoint(settings.stt, settings.stt.provider, turn.world.token).protocol) {
        // The tap is made before the microphone opens, so that `open_microphone` can put it behind
        // the audio sink. The session it feeds starts later, together with the HUD.
        case SpeechProtocol::stream: starting.tap = std::make_shared<LiveTap>(); break;
        case SpeechProtocol::http: break;
    }
    turn.act(Action::ReadForegroundTarget{});
    return {std::move(starting)};
}

ControllerState Controller::open_microphone(Turn& turn, ControllerState::Starting starting,
                                            ForegroundTarget target) {
    const Settings& settings = turn.world.settings;
    const AppRule* rule = match_app_rule(settings.rules, target.exe_name);
    turn.act(Action::SetScene{rule ? std::string(trim(rule->name)) : std::string()});
    starting.target = std::move(target);

    AudioSink sink;
    if (starting.tap) sink = live_tap_sink(starting.tap);
    // The flag goes up before the microphone is asked for and stays up through processing. Each
    // way back to Idle from here has to take it down again, a failed opening included.
    turn.act(Action::SetRecordingFlag{true});
    turn.act(Action::StartAudio{settings.general.input_device, std::move(sink)});
    return {std::move(starting)};
}

// Only an opened microphone leads to a recording; the other outcomes go through
// `microphone_failed`, which clears the flag set before opening.
ControllerState Controller::microphone_answered(Turn& turn, ControllerState::Starting starting,
                                                const AudioStartOutcome& opened) {
    switch (opened.kind) {
        case AudioStartOutcome::Kind::opened: break;
        case AudioStartOutcome::Kind::unsent:
            return microphone_failed(turn, kAudioThreadGone, starting.mode, starting.button);
        case AudioStartOutcome::Kind::no_reply:
            // Whatever the audio thread opens late must be closed again.
            turn.act(Action::StopAudioUnanswered{});
            return microphone_failed(turn, kMicrophoneTimeout, starting.mode, starting.button);
        case AudioStartOutcome::Kind::failed:
            return microphone_failed(turn, opened.error, starting.mode, starting.button);
    }

    ActiveRecording recording;
    recording.target = std::move(starting.target);
    recording.pressed_at = starting.pressed_at;
    // The length limit counts from the microphone's answer, while the hold and tap rules keep
    // counting from the press. A slow opening therefore does not use up recording time.
    recording.started_at = turn.world.now;
    recording.serial = ++serial_;
    recording.tap = std::move(starting.tap);
    recording.mode = starting.mode;
    recording.button = starting.button;
    // A button press has no tap to tell from a hold, so its HUD appears without the hold delay.
    if (recording.button) return show_recording_hud(turn, std::move(recording));
    schedule_hold_timer(turn.world.now, recording.serial, recording.pressed_at);
    return {ControllerState::Recording{std::move(recording)}};
}

// A refused button start is reported and finished at once. A refused hotkey start moves to
// StartRejected with a timer of its own, and `on_rejected` decides when the error is shown.
ControllerState Controller::reject_start(Turn& turn, std::string message, RecordingMode mode,
                                         DictationInstant pressed_at, bool button) {
    if (button) {
        if (turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::error});
        turn.act(Action::ShowHudFor{hud(HudPhase::error, mode, message), kRejectedHudTime});
        turn.act(Action::ButtonFinished{message});
        return {ControllerState::Idle{}};
    }
    // A tap of the hotkey shows nothing before its release; a hold shows the
    // refusal where the recording would have appeared.
    const std::uint64_t serial = ++serial_;
    schedule_hold_timer(turn.world.now, serial, pressed_at);
    return {ControllerState::StartRejected{std::move(message), serial, mode}};
}

ControllerState Controller::microphone_failed(Turn& turn, const std::string& message, RecordingMode mode,
                                              bool button) {
    turn.act(Action::SetRecordingFlag{false});
    turn.log(Level::error, message);
    if (turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::error});
    turn.act(Action::ShowHudFor{hud(HudPhase::error, mode, message), kMicrophoneHudTime});
    if (button) turn.act(Action::ButtonFinished{message});
    return {ControllerState::Idle{}};
}

// Reached from both the release and the hold timer. Going to Idle means that whichever comes
// second finds nothing to show, so the error appears once.
ControllerState Controller::show_start_error(Turn& turn, const ControllerState::StartRejected& rejected) {
    if (turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::error});
    turn.act(Action::ShowHudFor{hud(HudPhase::error, rejected.mode, rejected.error), kRejectedHudTime});
    return {ControllerState::Idle{}};
}

// The first half of a cancel: the microphone has to stop before `cancelled` does the rest. No
// `text` means a silent cancel, where a HUD that is up is hidden without a notice.
ControllerState Controller::cancel_recording(Turn& turn, ActiveRecording recording,
                                             std::optional<std::string> text) {
    turn.act(Action::StopAudio{});
    return {ControllerState::Stopping{std::move(recording), true, std::move(text)}};
}

ControllerState Controller::cancelled(Turn& turn, ActiveRecording recording,
                                      const std::optional<std::string>& text) {
    if (recording.tap) turn.act(Action::DisableTap{recording.tap});
    turn.act(Action::SetRecordingFlag{false});
    // A recording aborted before its HUD appeared leaves no trace on the screen.
    if (recording.hud_shown) {
        if (text) {
            // The three characters of kCancelled stay for 700 ms; the longer notice about the
            // switched desktop stays for 2500 ms.
            const auto shown = char_count(*text) >= kLongCancelChars ? kLongCancelHudTime : kShortCancelHudTime;
            turn.act(Action::ShowHudFor{hud(HudPhase::warn, recording.mode, *text), shown});
        } else {
            turn.act(Action::HideHud{});
        }
    }
    // The button gets its message even after a silent cancel, because it was told nothing when the
    // recording began and still waits for an end.
    if (recording.button) turn.act(Action::ButtonFinished{text ? *text : std::string(kCancelled)});
    // Dropping the recording drops a realtime session's audio channel
    // without the end marker, which ends that session unheard.
    return {ControllerState::Idle{}};
}

ControllerState Controller::stop_and_process(Turn& turn, ActiveRecording recording) {
    turn.act(Action::StopAudio{});
    return {ControllerState::Stopping{std::move(recording), false, std::nullopt}};
}

// Hands the finished recording to a run and keeps just what is needed to follow or cancel that
// run. `audio` may be empty and is passed on as it is.
ControllerState Controller::process(Turn& turn, ActiveRecording recording,
                                    std::optional<RecordedAudio> audio) {
    if (recording.tap) turn.act(Action::DisableTap{recording.tap});
    // The stop cue pairs with the start cue, which comes with the HUD; a recording too short to
    // show one ends without a sound.
    if (recording.hud_shown && turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::stop});

    // With the inbox closed nobody waits for the run's end any more.
    std::optional<ControllerSender> inbox = inbox_.lock();
    // When the inbox is gone the job gets the sender of a throwaway channel, so it has a sender in
    // either case. The new serial is the one that the run's reports must match.
    ProcessingJob job{
        .inbox = inbox ? std::move(*inbox) : make_channel<ControllerEvent>().first,
        .serial = ++serial_,
        .mode = recording.mode,
        .target = std::move(recording.target),
        .button = recording.button,
        .live = std::move(recording.live),
        .audio = std::move(audio),
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .claim = std::make_shared<DeliveryClaim>(),
    };

    // Copied out before `job` is moved away on the next line. The state and the run share one
    // cancel flag and one claim, which is how Esc and Quit reach a run already launched.
    ControllerState::Processing next{job.serial, job.cancel, job.claim, job.mode, job.button};
    turn.act(Action::LaunchProcessing{std::move(job)});
    return {std::move(next)};
}

// With a tap, the cue and the HUD wait for the session's answer and are shown by `live_started`.
// `hud_shown` is set beforehand so that a later timer does not start the session again. A
// recording that ends before this point has no session, and its job carries the recorded audio
// alone.
ControllerState Controller::show_recording_hud(Turn& turn, ActiveRecording recording) {
    recording.hud_shown = true;
    if (recording.tap) {
        const SpeechSettings& stt = turn.world.settings.stt;
        turn.act(Action::StartLiveStream{resolve_stt_endpoint(stt, stt.provider, turn.world.token)});
        return {ControllerState::Recording{std::move(recording)}};
    }
    show_recording_phase(turn, recording);
    return {ControllerState::Recording{std::move(recording)}};
}

// A failed session does not end the recording: the tap is switched off, `live` stays empty, and
// the audio is processed whole after the stop. The cue and the HUD follow in both cases.
ControllerState Controller::live_started(Turn& turn, ActiveRecording recording, Result<LiveStream> live) {
    if (!live) {
        turn.log(Level::warn, kLiveUnavailable + live.error());
        turn.act(Action::DisableTap{recording.tap});
    } else {
        // Reads the session's audio end before the next line moves the session into the recording.
        turn.act(Action::ForwardTap{recording.tap, live->audio});
        recording.live = std::move(*live);
    }
    show_recording_phase(turn, recording);
    return {ControllerState::Recording{std::move(recording)}};
}

void Controller::show_recording_phase(Turn& turn, const ActiveRecording& recording) {
    if (turn.world.settings.general.sounds) turn.act(Action::PlayCue{Cue::start});
    // The locked phase is possible here when a tap was released before the HUD came up.
    if (recording.button) turn.act(Action::ShowHud{hud(HudPhase::recording, recording.mode, kHintButton)});
    else if (recording.locked) turn.act(Action::ShowHud{hud(HudPhase::locked, recording.mode, kHintLocked)});
    else turn.act(Action::ShowHud{hud(HudPhase::recording, recording.mode, kHintHeld)});
}

// The controller emits log lines as actions; this writes one when its action is carried out.
void write_log(const ControllerAction::Log& line) {
    switch (line.level) {
        case ControllerAction::Log::Level::info: log_info(line.text); break;
        case ControllerAction::Log::Level::warn: log_warn(line.text); break;
        case ControllerAction::Log::Level::error: log_error(line.text); break;
    }
}

// Counts the hold delay from the press, so time spent opening the microphone is included: 40 ms
// after the press the timer is due in 110 ms, and 400 ms after it at once. It is not dated back
// before `now`, so a release sent while the microphone was still opening is handled first and can
// still count as a tap.
void Controller::schedule_hold_timer(DictationInstant now, std::uint64_t serial,
                                     DictationInstant pressed_at) {
    const auto elapsed = now - pressed_at;
    const auto delay = elapsed >= kHoldDelay ? DictationInstant::duration::zero() : kHoldDelay - elapsed;
    hold_timers_.push_back({now + delay, serial});
}

}  // namespace vornask
