#include "dictation/controller.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr const char* kNotLoggedIn =
    "还没登录 Vornask 账号：到 设置 → 账号 登录后就能免费使用内置的语音识别";
constexpr const char* kCommandUnusable = "改写用不了：";
constexpr const char* kAudioThreadGone = "录音线程已退出";
constexpr const char* kMicrophoneTimeout = "打开麦克风超时";
constexpr const char* kBusy = "上一段还没处理完，稍后再试";
constexpr const char* kCancelled = "已取消";
constexpr const char* kDesktopSwitched = "锁屏或切换了桌面，录音已取消";
constexpr const char* kStaleKeyLog = "按住的快捷键很久没有动静，可能松开时没检测到，放弃这段录音";
constexpr const char* kStaleKeyText = "没检测到松开快捷键，这段录音已放弃";
constexpr const char* kLiveUnavailable = "实时识别不可用，松开后整段识别：";

constexpr const char* kHintHeld = "松开结束 · 单击锁定 · Esc 取消";
constexpr const char* kHintButton = "松开结束 · Esc 取消";
constexpr const char* kHintLocked = "再按一次结束 · Esc 取消";

constexpr milliseconds kRejectedHudTime{3500};
constexpr milliseconds kMicrophoneHudTime{2500};
constexpr milliseconds kLongCancelHudTime{2500};
constexpr milliseconds kShortCancelHudTime{700};
// Cancel texts of this many characters or more stay up longer.
constexpr std::size_t kLongCancelChars = 5;

constexpr std::uint64_t kShortestLimitSecs = 10;
constexpr std::uint64_t kUploadLimitSecs = 800;

HudState hud(std::string_view phase, std::uint8_t mode, std::string detail) {
    return make_hud_state(phase, mode == kCommandBindingId, "", std::move(detail));
}

bool same_id(const ControllerEvent::KeyEvent& key, std::uint8_t mode) {
    return hook_code_binding(key.code) == mode;
}

}  // namespace

std::uint64_t recording_limit_secs(std::uint64_t max_record_secs, bool streaming) {
    std::uint64_t limit = std::max(max_record_secs, kShortestLimitSecs);
    return streaming ? limit : std::min(limit, kUploadLimitSecs);
}

Controller::Controller(ControllerPorts& ports, WeakSender<ControllerEvent> inbox)
    : ports_(ports), inbox_(std::move(inbox)) {}

DictationInstant Controller::deadline(DictationInstant now) const {
    DictationInstant next = now + kControllerTick;
    for (const HoldTimer& timer : hold_timers_) next = std::min(next, timer.due);
    return next;
}

DictationInstant Controller::handle(const ControllerEvent& event, DictationInstant now) {
    // A hold timer is an event that was due before this one was sent: a key
    // event carries when it was sent; anything else is taken as sent now.
    const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value);
    fire_due_timers(key ? key->at - DictationInstant::duration(1) : now);
    state_ = dispatch(std::move(state_), event, now);
    return deadline(ports_.now());
}

DictationInstant Controller::wake(DictationInstant now) {
    const std::size_t before = hold_timers_.size();
    fire_due_timers(now);
    // The tick runs only when a whole wait passed without any event, and a
    // hold timer is one.
    if (hold_timers_.size() == before) {
        if (auto* recording = std::get_if<ControllerState::Recording>(&state_.value))
            state_ = tick(std::move(recording->recording), now);
    }
    return deadline(ports_.now());
}

void Controller::fire_due_timers(DictationInstant until) {
    while (true) {
        auto first = std::min_element(hold_timers_.begin(), hold_timers_.end(),
                                      [](const HoldTimer& a, const HoldTimer& b) { return a.due < b.due; });
        if (first == hold_timers_.end() || first->due > until) return;
        const std::uint64_t serial = first->serial;
        hold_timers_.erase(first);
        state_ = dispatch(std::move(state_), {ControllerEvent::HoldTimer{serial}}, ports_.now());
    }
}

ControllerState Controller::dispatch(ControllerState state, const ControllerEvent& event,
                                     DictationInstant now) {
    return std::visit(
        [&](auto& s) -> ControllerState {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ControllerState::Idle>) return on_idle(event, now);
            else if constexpr (std::is_same_v<S, ControllerState::StartRejected>)
                return on_rejected(std::move(s), event);
            else if constexpr (std::is_same_v<S, ControllerState::Recording>)
                return on_recording(std::move(s.recording), event);
            else return on_processing(std::move(s), event);
        },
        state.value);
}

ControllerState Controller::on_idle(const ControllerEvent& event, DictationInstant now) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        if (hook_code_kind(key->code) == HookKind::pressed)
            return start_recording(hook_code_binding(key->code), key->at, false);
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) return start_recording(kDictationBindingId, now, true);
    }
    return {ControllerState::Idle{}};
}

ControllerState Controller::on_rejected(ControllerState::StartRejected state,
                                        const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        switch (hook_code_kind(key->code)) {
            case HookKind::released:
                if (same_id(*key, state.mode)) return show_start_error(state);
                break;
            case HookKind::aborted:
                if (same_id(*key, state.mode)) return {ControllerState::Idle{}};
                break;
            case HookKind::esc_cancel:
            case HookKind::reset: return {ControllerState::Idle{}};
            default: break;
        }
    } else if (const auto* timer = std::get_if<ControllerEvent::HoldTimer>(&event.value)) {
        if (timer->serial == state.serial) return show_start_error(state);
    } else if (std::holds_alternative<ControllerEvent::Abort>(event.value)) {
        return {ControllerState::Idle{}};
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) ports_.button_finished(kBusy);
    }
    return {std::move(state)};
}

ControllerState Controller::on_recording(ActiveRecording recording, const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value))
        return on_key_while_recording(std::move(recording), *key);
    if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) {
            if (!recording.button) ports_.button_finished(kBusy);
        } else if (recording.button) {
            return stop_and_process(std::move(recording));
        }
        return {ControllerState::Recording{std::move(recording)}};
    }
    if (std::holds_alternative<ControllerEvent::Abort>(event.value))
        return cancel_recording(std::move(recording), std::nullopt);
    if (const auto* timer = std::get_if<ControllerEvent::HoldTimer>(&event.value)) {
        if (timer->serial == recording.serial && !recording.hud_shown) show_recording_hud(recording);
    }
    return {ControllerState::Recording{std::move(recording)}};
}

ControllerState Controller::on_key_while_recording(ActiveRecording recording,
                                                   const ControllerEvent::KeyEvent& key) {
    const bool same = same_id(key, recording.mode);
    switch (hook_code_kind(key.code)) {
        case HookKind::pressed:
            if (recording.locked && same) {
                // A hotkey with a main key ends on its press; one made of
                // modifiers only on the release of that press, so the
                // release does not reach the program as a lone modifier.
                auto hotkey = ports_.binding(hook_code_binding(key.code));
                if (!hotkey || hotkey->key) return stop_and_process(std::move(recording));
                recording.second_press = true;
            }
            break;
        case HookKind::released:
            if (recording.locked && recording.second_press && same)
                return stop_and_process(std::move(recording));
            if (!recording.locked && !recording.button && same)
                return release_rule(std::move(recording), key.at);
            break;
        case HookKind::aborted:
            if (recording.locked && same) {
                recording.second_press = false;
            } else if (!recording.locked && !recording.button && same) {
                return cancel_recording(std::move(recording), std::nullopt);
            }
            break;
        case HookKind::esc_cancel: return cancel_recording(std::move(recording), kCancelled);
        case HookKind::reset: return cancel_recording(std::move(recording), kDesktopSwitched);
        default: break;
    }
    return {ControllerState::Recording{std::move(recording)}};
}

ControllerState Controller::release_rule(ActiveRecording recording, DictationInstant released_at) {
    const auto held = std::max(released_at - recording.pressed_at, DictationInstant::duration::zero());
    const Settings settings = ports_.settings();
    bool tap_rule = settings.hotkeys.tap_to_lock;
    if (!tap_rule) {
        auto hotkey = ports_.binding(recording.mode);
        tap_rule = hotkey && hotkey->key == kVkPause;
    }
    if (!tap_rule || held >= kTapThreshold) return stop_and_process(std::move(recording));
    recording.locked = true;
    if (recording.hud_shown) ports_.show_hud(hud("locked", recording.mode, kHintLocked));
    else show_recording_hud(recording);
    return {ControllerState::Recording{std::move(recording)}};
}

ControllerState Controller::on_processing(ControllerState::Processing state, const ControllerEvent& event) {
    if (const auto* key = std::get_if<ControllerEvent::KeyEvent>(&event.value)) {
        if (hook_code_kind(key->code) == HookKind::esc_cancel) {
            state.cancel->store(true);
            ports_.set_recording_flag(false);
            ports_.show_hud_for(hud("warn", state.mode, kCancelled), kShortCancelHudTime);
            if (state.button) ports_.button_finished(kCancelled);
            return {ControllerState::Idle{}};
        }
    } else if (const auto* done = std::get_if<ControllerEvent::ProcessingDone>(&event.value)) {
        if (done->serial == state.serial) {
            ports_.set_recording_flag(false);
            if (state.button) ports_.button_finished(std::nullopt);
            return {ControllerState::Idle{}};
        }
    } else if (const auto* button = std::get_if<ControllerEvent::RecordButton>(&event.value)) {
        if (button->pressed) ports_.button_finished(kBusy);
    }
    return {std::move(state)};
}

ControllerState Controller::tick(ActiveRecording recording, DictationInstant now) {
    if (!recording.locked && !recording.button) {
        // The hook hears of a held key only when it repeats, and not every
        // system repeats a held modifier: a long silence means a lost
        // release only when the system no longer reports the key held.
        auto trigger = ports_.pending_trigger();
        if (trigger && now - trigger->last_change > kSilentHoldGiveUpAfter &&
            !ports_.key_is_down(trigger->vk)) {
            if (!recording.trigger_up_since) recording.trigger_up_since = now;
            if (now - *recording.trigger_up_since >= kUnseenReleaseGrace) {
                log_warn(kStaleKeyLog);
                return cancel_recording(std::move(recording), kStaleKeyText);
            }
        } else {
            recording.trigger_up_since.reset();
        }
    }
    const std::uint64_t limit =
        recording_limit_secs(ports_.settings().general.max_record_secs, recording.live.has_value());
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - recording.started_at);
    if (elapsed.count() >= 0 && static_cast<std::uint64_t>(elapsed.count()) >= limit) {
        log_info("录音达到 " + std::to_string(limit) + " 秒上限，自动结束");
        return stop_and_process(std::move(recording));
    }
    return {ControllerState::Recording{std::move(recording)}};
}

ControllerState Controller::start_recording(std::uint8_t mode, DictationInstant pressed_at, bool button) {
    const Settings settings = ports_.settings();
    ports_.set_scene("");

    if (settings.stt.provider == "builtin" && !ports_.token())
        return reject_start(kNotLoggedIn, mode, pressed_at, button);
    if (mode == kCommandBindingId) {
        if (auto llm = ports_.check_llm(settings.llm); !llm)
            return reject_start(kCommandUnusable + llm.error(), mode, pressed_at, button);
    }

    ForegroundTarget target = ports_.foreground_target();
    const AppRule* rule = match_app_rule(settings.rules, target.exe_name);
    ports_.set_scene(rule ? std::string(trim(rule->name)) : std::string());

    std::shared_ptr<LiveTap> tap;
    AudioSink sink;
    if (ports_.stt_endpoint(settings.stt).protocol == "stream") {
        tap = std::make_shared<LiveTap>();
        sink = live_tap_sink(tap);
    }

    ports_.set_recording_flag(true);
    AudioStartOutcome opened = ports_.start_audio(settings.general.input_device, std::move(sink));
    switch (opened.kind) {
        case AudioStartOutcome::Kind::opened: break;
        case AudioStartOutcome::Kind::unsent: return microphone_failed(kAudioThreadGone, mode, button);
        case AudioStartOutcome::Kind::no_reply:
            // Whatever the audio thread opens late must be closed again.
            ports_.stop_audio_unanswered();
            return microphone_failed(kMicrophoneTimeout, mode, button);
        case AudioStartOutcome::Kind::failed: return microphone_failed(opened.error, mode, button);
    }

    ActiveRecording recording;
    recording.target = std::move(target);
    recording.pressed_at = pressed_at;
    recording.started_at = ports_.now();
    recording.serial = ++serial_;
    recording.tap = std::move(tap);
    recording.mode = mode;
    recording.button = button;
    if (button) show_recording_hud(recording);
    else spawn_hold_timer(recording.serial, pressed_at);
    return {ControllerState::Recording{std::move(recording)}};
}

ControllerState Controller::reject_start(std::string message, std::uint8_t mode,
                                         DictationInstant pressed_at, bool button) {
    if (button) {
        if (ports_.settings().general.sounds) ports_.play_cue(Cue::error);
        ports_.show_hud_for(hud("error", mode, message), kRejectedHudTime);
        ports_.button_finished(message);
        return {ControllerState::Idle{}};
    }
    // A tap of the hotkey shows nothing before its release; a hold shows the
    // refusal where the recording would have appeared.
    const std::uint64_t serial = ++serial_;
    spawn_hold_timer(serial, pressed_at);
    return {ControllerState::StartRejected{std::move(message), serial, mode}};
}

ControllerState Controller::microphone_failed(const std::string& message, std::uint8_t mode, bool button) {
    ports_.set_recording_flag(false);
    log_error(message);
    if (ports_.settings().general.sounds) ports_.play_cue(Cue::error);
    ports_.show_hud_for(hud("error", mode, message), kMicrophoneHudTime);
    if (button) ports_.button_finished(message);
    return {ControllerState::Idle{}};
}

ControllerState Controller::show_start_error(const ControllerState::StartRejected& rejected) {
    if (ports_.settings().general.sounds) ports_.play_cue(Cue::error);
    ports_.show_hud_for(hud("error", rejected.mode, rejected.error), kRejectedHudTime);
    return {ControllerState::Idle{}};
}

ControllerState Controller::cancel_recording(ActiveRecording recording, std::optional<std::string> text) {
    (void)ports_.stop_audio();
    if (recording.tap) recording.tap->disable();
    ports_.set_recording_flag(false);
    if (recording.hud_shown) {
        if (text) {
            const auto shown = char_count(*text) >= kLongCancelChars ? kLongCancelHudTime : kShortCancelHudTime;
            ports_.show_hud_for(hud("warn", recording.mode, *text), shown);
        } else {
            ports_.hide_hud();
        }
    }
    if (recording.button) ports_.button_finished(text ? *text : std::string(kCancelled));
    // Dropping the recording drops a realtime session's audio channel
    // without the end marker, which ends that session unheard.
    return {ControllerState::Idle{}};
}

ControllerState Controller::stop_and_process(ActiveRecording recording) {
    std::optional<RecordedAudio> audio = ports_.stop_audio();
    if (recording.tap) recording.tap->disable();
    if (recording.hud_shown && ports_.settings().general.sounds) ports_.play_cue(Cue::stop);

    // With the inbox closed nobody waits for the run's end any more.
    std::optional<ControllerSender> inbox = inbox_.lock();
    ProcessingJob job{
        .inbox = inbox ? std::move(*inbox) : make_channel<ControllerEvent>().first,
        .serial = ++serial_,
        .mode = recording.mode,
        .target = std::move(recording.target),
        .button = recording.button,
        .live = std::move(recording.live),
        .audio = std::move(audio),
        .cancel = std::make_shared<std::atomic<bool>>(false),
    };

    ControllerState::Processing next{job.serial, job.cancel, job.mode, job.button};
    ports_.launch_processing(std::move(job));
    return {std::move(next)};
}

void Controller::show_recording_hud(ActiveRecording& recording) {
    recording.hud_shown = true;
    const Settings settings = ports_.settings();
    if (recording.tap) {
        auto live = ports_.start_live_stream(ports_.stt_endpoint(settings.stt));
        if (!live) {
            log_warn(kLiveUnavailable + live.error());
            recording.tap->disable();
        } else {
            recording.tap->forward_to(*live);
            recording.live = std::move(*live);
        }
    }
    if (settings.general.sounds) ports_.play_cue(Cue::start);
    if (recording.button) ports_.show_hud(hud("recording", recording.mode, kHintButton));
    else if (recording.locked) ports_.show_hud(hud("locked", recording.mode, kHintLocked));
    else ports_.show_hud(hud("recording", recording.mode, kHintHeld));
}

void Controller::spawn_hold_timer(std::uint64_t serial, DictationInstant pressed_at) {
    const DictationInstant now = ports_.now();
    const auto elapsed = now - pressed_at;
    const auto delay = elapsed >= kHoldDelay ? DictationInstant::duration::zero() : kHoldDelay - elapsed;
    hold_timers_.push_back({now + delay, serial});
}

}  // namespace vornask
