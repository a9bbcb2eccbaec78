#pragma once
// The recording state machine on a scripted clock: fake ports that write
// every call as "<ms> <what>", and a driver that plays an event script the
// way the controller thread would (waking the machine at each deadline that
// passes with no event).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/controller.h"
#include "hotkey/grammar.h"

namespace vornask {

class FakeControllerPorts final : public ControllerPorts {
public:
    using ms = std::chrono::milliseconds;

    FakeControllerPorts() {
        settings_ = default_settings();
        settings_.stt.provider = "siliconflow";
        bindings = {{kDictationBindingId, "RAlt"}, {kCommandBindingId, "RCtrl"}};
    }

    // --- script -----------------------------------------------------------
    Settings settings_;
    std::optional<std::string> token_;
    std::optional<std::string> llm_error;
    std::string protocol = "http";
    ForegroundTarget target{"gedit", 4242, 0x3c00007};
    AudioStartOutcome audio_answer;
    ms microphone_opens_in{0};
    std::optional<std::string> live_error;
    std::vector<std::pair<std::uint8_t, std::string>> bindings;
    std::optional<HookInstant> pending_last_change;
    std::uint16_t pending_vk = 0xA5;  // right Alt
    // The system reports the pending trigger held until this instant.
    DictationInstant trigger_held_until{};
    bool log_scene = false;

    // --- what happened ----------------------------------------------------
    std::vector<std::string> calls;
    AudioSink sink;                       // the last sink handed to the microphone
    std::vector<ProcessingJob> jobs;      // launched runs
    std::vector<LiveStream> live_ends;    // the test's end of each realtime session started
    std::vector<Receiver<AudioItem>> live_audio;
    bool recording_flag = false;

    DictationInstant start = DictationInstant{} + std::chrono::hours(1);
    DictationInstant now_ = start;
    int at() const { return static_cast<int>(std::chrono::duration_cast<ms>(now_ - start).count()); }
    void call(std::string what) { calls.push_back(std::to_string(at()) + " " + what); }

    DictationInstant now() override { return now_; }
    Settings settings() override { return clone_settings(settings_); }
    std::optional<std::string> token() override { return token_; }
    Result<void> check_llm(const LlmSettings&) override {
        if (llm_error) return fail(*llm_error);
        return {};
    }
    SttEndpoint stt_endpoint(const SpeechSettings& stt) override {
        SttEndpoint e;
        e.provider = stt.provider;
        e.protocol = protocol;
        return e;
    }
    ForegroundTarget foreground_target() override { return target; }
    void set_scene(std::string name) override {
        if (log_scene) call("scene " + name);
    }
    AudioStartOutcome start_audio(const std::string& device, AudioSink s) override {
        call("mic open" + (device.empty() ? std::string() : " " + device) + (s ? " with sink" : ""));
        sink = std::move(s);
        now_ += microphone_opens_in;
        return audio_answer;
    }
    std::optional<RecordedAudio> stop_audio() override {
        call("mic close");
        return RecordedAudio{{1, 2, 3}, "fake", std::nullopt};
    }
    void stop_audio_unanswered() override { call("mic close unanswered"); }
    Result<LiveStream> start_live_stream(const SttEndpoint&) override {
        call("live start");
        if (live_error) return fail(*live_error);
        auto [results_tx, results_rx] = make_channel<LiveOutcome>();
        auto [audio_tx, audio_rx] = make_channel<AudioItem>();
        (void)results_tx;
        live_audio.push_back(std::move(audio_rx));
        return LiveStream{std::move(results_rx), std::chrono::seconds(5), std::move(audio_tx)};
    }
    void show_hud(HudState s) override { call("hud " + s.phase + " " + s.mode + " " + s.detail); }
    void show_hud_for(HudState s, ms d) override {
        call("hud " + s.phase + " " + s.mode + " " + s.detail + " for " + std::to_string(d.count()));
    }
    void hide_hud() override { call("hud hide"); }
    void play_cue(Cue cue) override {
        call(cue == Cue::start ? "cue start" : cue == Cue::stop ? "cue stop" : "cue error");
    }
    void button_finished(std::optional<std::string> message) override {
        call("button-finished " + message.value_or("null"));
    }
    std::optional<PendingTrigger> pending_trigger() override {
        if (!pending_last_change) return std::nullopt;
        return PendingTrigger{pending_vk, *pending_last_change};
    }
    bool key_is_down(std::uint16_t vk) override { return vk == pending_vk && now_ < trigger_held_until; }
    std::optional<Hotkey> binding(std::uint8_t id) override {
        for (auto& [bound, text] : bindings)
            if (bound == id) return *parse_hotkey(text);
        return std::nullopt;
    }
    void set_recording_flag(bool on) override {
        recording_flag = on;
        call(on ? "flag on" : "flag off");
    }
    void launch_processing(ProcessingJob job) override {
        call("process " + std::to_string(job.serial) + (job.mode ? " command" : " dictation") +
             (job.button ? " button" : "") + (job.live ? " live" : "") +
             (job.audio ? " audio" : ""));
        jobs.push_back(std::move(job));
    }
};

// One step of a script: at `ms` after the start, this event (or, for
// `wait`, nothing: time only passes).
struct ScriptStep {
    int ms = 0;
    std::optional<ControllerEvent> event;
};

inline ControllerEvent key(HookKind kind, std::uint8_t id = kDictationBindingId) {
    return {ControllerEvent::KeyEvent{HookInstant{}, hook_code(kind, id)}};
}
inline ScriptStep press(int ms, std::uint8_t id = 0) { return {ms, key(HookKind::pressed, id)}; }
inline ScriptStep release(int ms, std::uint8_t id = 0) { return {ms, key(HookKind::released, id)}; }
inline ScriptStep aborted(int ms, std::uint8_t id = 0) { return {ms, key(HookKind::aborted, id)}; }
inline ScriptStep esc(int ms) { return {ms, key(HookKind::esc_cancel)}; }
inline ScriptStep desktop_switch(int ms) { return {ms, key(HookKind::reset)}; }
inline ScriptStep button(int ms, bool pressed) { return {ms, ControllerEvent{ControllerEvent::RecordButton{pressed}}}; }
inline ScriptStep abort_all(int ms) { return {ms, ControllerEvent{ControllerEvent::Abort{}}}; }
inline ScriptStep hold_timer(int ms, std::uint64_t serial) {
    return {ms, ControllerEvent{ControllerEvent::HoldTimer{serial}}};
}
inline ScriptStep done(int ms, std::uint64_t serial) {
    return {ms, ControllerEvent{ControllerEvent::ProcessingDone{serial}}};
}
inline ScriptStep wait_until(int ms) { return {ms, std::nullopt}; }

struct ControllerRig {
    FakeControllerPorts ports;
    std::pair<ControllerSender, ControllerReceiver> inbox = make_channel<ControllerEvent>();
    Controller controller{ports, WeakSender<ControllerEvent>(inbox.first)};
    DictationInstant deadline = controller.deadline(ports.now_);

    // Time passes with no event: the machine is woken at each deadline
    // before `t`. An event sent while the machine was still busy is read
    // before any deadline, as from the inbox; at the same instant the event
    // comes first.
    void advance_to(DictationInstant t) {
        while (deadline < t && ports.now_ < t) {
            ports.now_ = std::max(ports.now_, deadline);
            deadline = controller.wake(ports.now_);
        }
        ports.now_ = std::max(ports.now_, t);
    }

    void play(const std::vector<ScriptStep>& script) {
        for (const ScriptStep& step : script) {
            const DictationInstant t = ports.start + std::chrono::milliseconds(step.ms);
            advance_to(t);
            if (!step.event) continue;
            ControllerEvent event = *step.event;
            if (auto* k = std::get_if<ControllerEvent::KeyEvent>(&event.value)) k->at = t;
            deadline = controller.handle(event, ports.now_);
        }
    }

    template <class S>
    bool in() const {
        return std::holds_alternative<S>(controller.state().value);
    }
};

}  // namespace vornask
