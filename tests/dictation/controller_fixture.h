#pragma once
// The recording state machine on a scripted clock, with no thread: a scripted
// desk that builds each event's snapshot from its script, writes every action
// it is handed as "<ms> <what>" and answers the answered ones, and a driver
// that plays an event script the way the controller thread would (waking the
// machine at each deadline that passes with no event).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/controller.h"
#include "hotkey/grammar.h"

namespace vornask {

// "<phase> <mode> <detail>", by the page's names.
inline std::string hud_words(const HudState& state) {
    return std::string(hud_phase_name(state.phase)) + " " + std::string(recording_mode_name(state.mode)) + " " +
           state.detail;
}

class ScriptedDesk {
public:
    using ms = std::chrono::milliseconds;

    ScriptedDesk() {
        settings_ = default_settings();
        settings_.stt.provider = SpeechProvider::siliconflow;
        // A language model the command hotkey can use.
        settings_.llm.provider = LlmProvider::custom;
        settings_.llm.base_url = "http://llm.test/v1";
        settings_.llm.model = "model";
        bindings = {{RecordingMode::dictation, "RAlt"}, {RecordingMode::command, "RCtrl"}};
    }

    // --- script -----------------------------------------------------------
    Settings settings_;
    std::optional<std::string> token_;
    // `stream` gives the speech settings a streaming custom channel.
    SpeechProtocol protocol = SpeechProtocol::http;
    ForegroundTarget target{"gedit", 4242, 0x3c00007};
    AudioStartOutcome audio_answer;
    ms microphone_opens_in{0};
    std::optional<std::string> live_error;
    std::vector<std::pair<RecordingMode, std::string>> bindings;
    std::optional<HookInstant> pending_last_change;
    std::uint16_t pending_vk = 0xA5;  // right Alt
    // The system reports the pending trigger held until this instant.
    DictationInstant trigger_held_until{};
    bool log_scene = false;

    // --- what happened ----------------------------------------------------
    std::vector<std::string> calls;
    AudioSink sink;                       // the last sink handed to the microphone
    std::vector<ProcessingJob> jobs;      // launched runs
    std::vector<Receiver<AudioItem>> live_audio;  // the test's end of each realtime session's audio
    bool recording_flag = false;

    DictationInstant start = DictationInstant{} + std::chrono::hours(1);
    DictationInstant now_ = start;
    int at() const { return static_cast<int>(std::chrono::duration_cast<ms>(now_ - start).count()); }
    void call(std::string what) { calls.push_back(std::to_string(at()) + " " + what); }

    ControllerSnapshot snapshot() const {
        ControllerSnapshot world;
        world.now = now_;
        world.settings = clone_settings(settings_);
        world.token = token_;
        switch (protocol) {
            case SpeechProtocol::stream:
                world.settings.stt.provider = SpeechProvider::custom;
                world.settings.stt.channels["custom"].protocol = SpeechProtocol::stream;
                break;
            case SpeechProtocol::http: break;
        }
        if (parsed_from != bindings) {
            parsed.clear();
            for (auto& [mode, text] : bindings) parsed.push_back({*parse_hotkey(text), mode});
            parsed_from = bindings;
        }
        world.bindings = parsed;
        if (pending_last_change) {
            world.trigger = PendingTrigger{pending_vk, *pending_last_change};
            world.trigger->reported_down = now_ < trigger_held_until;
        }
        return world;
    }

    // Carries out the step as the controller thread would, answering until a
    // step needs no answer; returns the machine's next deadline.
    DictationInstant carry_out(Controller& controller, ControllerStep step, ControllerSnapshot& world) {
        return carry_out_step(
            controller, std::move(step), world, [this](ControllerAction& action) { return carry_out(action); },
            [this](ControllerSnapshot& w) {
                w.now = now_;
                if (w.trigger) w.trigger->reported_down = now_ < trigger_held_until;
            });
    }

private:
    // The serial of the launched run that `flag` belongs to.
    std::string run_of(const CancelFlag& flag) const {
        for (const ProcessingJob& job : jobs)
            if (job.cancel == flag) return std::to_string(job.serial);
        return "unknown";
    }

    // The bindings as last parsed, so a long script does not parse them at every wake.
    mutable std::vector<std::pair<RecordingMode, std::string>> parsed_from;
    mutable std::vector<HotkeyBinding> parsed;

    std::optional<ControllerAnswer> carry_out(ControllerAction& action) {
        using A = ControllerAction;
        using Answer = ControllerAnswer;
        if (auto* a = std::get_if<A::SetScene>(&action.value)) {
            if (log_scene) call("scene " + a->name);
        } else if (std::holds_alternative<A::ReadForegroundTarget>(action.value)) {
            return Answer{Answer::ForegroundRead{target}};
        } else if (auto* a = std::get_if<A::SetRecordingFlag>(&action.value)) {
            recording_flag = a->on;
            call(a->on ? "flag on" : "flag off");
        } else if (auto* a = std::get_if<A::StartAudio>(&action.value)) {
            call("mic open" + (a->device.empty() ? std::string() : " " + a->device) + (a->sink ? " with sink" : ""));
            sink = std::move(a->sink);
            now_ += microphone_opens_in;
            return Answer{Answer::AudioStarted{audio_answer}};
        } else if (std::holds_alternative<A::StopAudio>(action.value)) {
            call("mic close");
            return Answer{Answer::AudioStopped{RecordedAudio{{1, 2, 3}, "fake", std::nullopt}}};
        } else if (std::holds_alternative<A::StopAudioUnanswered>(action.value)) {
            call("mic close unanswered");
        } else if (std::holds_alternative<A::StartLiveStream>(action.value)) {
            call("live start");
            if (live_error) return Answer{Answer::LiveStarted{fail(*live_error)}};
            auto [results_tx, results_rx] = make_channel<LiveOutcome>();
            auto [audio_tx, audio_rx] = make_channel<AudioItem>();
            (void)results_tx;
            live_audio.push_back(std::move(audio_rx));
            return Answer{Answer::LiveStarted{LiveStream{std::move(results_rx), std::chrono::seconds(5),
                                                         std::move(audio_tx)}}};
        } else if (auto* a = std::get_if<A::ShowHud>(&action.value)) {
            call("hud " + hud_words(a->state));
        } else if (auto* a = std::get_if<A::ShowHudFor>(&action.value)) {
            call("hud " + hud_words(a->state) + " for " +
                 std::to_string(a->duration.count()));
        } else if (auto* a = std::get_if<A::ShowAside>(&action.value)) {
            call("hud aside " + a->detail + " else " + hud_words(a->alone) + " for " +
                 std::to_string(a->duration.count()));
        } else if (std::holds_alternative<A::HideHud>(action.value)) {
            call("hud hide");
        } else if (auto* a = std::get_if<A::PlayCue>(&action.value)) {
            call(a->cue == Cue::start ? "cue start" : a->cue == Cue::stop ? "cue stop" : "cue error");
        } else if (auto* a = std::get_if<A::ButtonFinished>(&action.value)) {
            call("button-finished " + a->message.value_or("null"));
        } else if (auto* a = std::get_if<A::Log>(&action.value)) {
            write_log(*a);
        } else if (auto* a = std::get_if<A::LaunchProcessing>(&action.value)) {
            ProcessingJob& job = a->job;
            call("process " + std::to_string(job.serial) +
                 (job.mode == RecordingMode::command ? " command" : " dictation") + (job.button ? " button" : "") +
                 (job.live ? " live" : "") + (job.audio ? " audio" : ""));
            jobs.push_back(std::move(job));
        } else if (auto* a = std::get_if<A::CancelRun>(&action.value)) {
            a->flag->store(true);
            call("cancel " + run_of(a->flag));
        } else if (auto* a = std::get_if<A::DropRun>(&action.value)) {
            call("drop " + run_of(a->flag) + " " + a->log);
        } else if (auto* a = std::get_if<A::ForwardTap>(&action.value)) {
            call("tap forward");
            a->tap->forward_to(std::move(a->session));
        } else if (auto* a = std::get_if<A::DisableTap>(&action.value)) {
            call("tap off");
            a->tap->disable();
        }
        return std::nullopt;
    }
};

// One step of a script: at `ms` after the start, this event (or, for
// `wait`, nothing: time only passes).
struct ScriptStep {
    int ms = 0;
    std::optional<ControllerEvent> event;
};

inline ControllerEvent key(HookKind kind, RecordingMode mode = RecordingMode::dictation) {
    return {ControllerEvent::KeyEvent{HookInstant{}, hook_code(kind, mode)}};
}
constexpr RecordingMode kCommand = RecordingMode::command;
inline ScriptStep press(int ms, RecordingMode mode = RecordingMode::dictation) {
    return {ms, key(HookKind::pressed, mode)};
}
inline ScriptStep release(int ms, RecordingMode mode = RecordingMode::dictation) {
    return {ms, key(HookKind::released, mode)};
}
inline ScriptStep aborted(int ms, RecordingMode mode = RecordingMode::dictation) {
    return {ms, key(HookKind::aborted, mode)};
}
inline ScriptStep esc(int ms) { return {ms, key(HookKind::esc_cancel)}; }
inline ScriptStep desktop_switch(int ms) { return {ms, key(HookKind::reset)}; }
inline ScriptStep button(int ms, bool pressed) { return {ms, ControllerEvent{ControllerEvent::RecordButton{pressed}}}; }
inline ScriptStep abort_all(int ms) { return {ms, ControllerEvent{ControllerEvent::Abort{}}}; }
inline ScriptStep hold_timer(int ms, std::uint64_t serial) {
    return {ms, ControllerEvent{ControllerEvent::HoldTimer{serial}}};
}
inline ScriptStep text_in(int ms, std::uint64_t serial) {
    return {ms, ControllerEvent{ControllerEvent::TextInserted{serial}}};
}
inline ScriptStep done(int ms, std::uint64_t serial) {
    return {ms, ControllerEvent{ControllerEvent::ProcessingDone{serial}}};
}
inline ScriptStep quit(int ms) { return {ms, ControllerEvent{ControllerEvent::Quit{}}}; }
inline ScriptStep wait_until(int ms) { return {ms, std::nullopt}; }

struct ControllerRig {
    ScriptedDesk desk;
    std::pair<ControllerSender, ControllerReceiver> inbox = make_channel<ControllerEvent>();
    Controller controller{WeakSender<ControllerEvent>(inbox.first)};
    DictationInstant deadline = controller.deadline(desk.now_);

    // Time passes with no event: the machine is woken at each deadline
    // before `t`. An event sent while the machine was still busy is read
    // before any deadline, as from the inbox; at the same instant the event
    // comes first.
    void advance_to(DictationInstant t) {
        while (deadline < t && desk.now_ < t) {
            desk.now_ = std::max(desk.now_, deadline);
            ControllerSnapshot world = desk.snapshot();
            deadline = desk.carry_out(controller, controller.wake(world), world);
        }
        desk.now_ = std::max(desk.now_, t);
    }

    void play(const std::vector<ScriptStep>& script) {
        for (const ScriptStep& step : script) {
            const DictationInstant t = desk.start + std::chrono::milliseconds(step.ms);
            advance_to(t);
            if (!step.event) continue;
            ControllerEvent event = *step.event;
            if (auto* k = std::get_if<ControllerEvent::KeyEvent>(&event.value)) k->at = t;
            ControllerSnapshot world = desk.snapshot();
            deadline = desk.carry_out(controller, controller.handle(event, world), world);
        }
    }

    template <class S>
    bool in() const {
        return std::holds_alternative<S>(controller.state().value);
    }
};

}  // namespace vornask
