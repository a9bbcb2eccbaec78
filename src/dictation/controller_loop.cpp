#include "dictation/controller_loop.h"

#include "core/json_text.h"
#include "core/log.h"
#include "core/thread.h"
#include "dictation/audio_link.h"
#include "dictation/controller.h"
#include "dictation/dictation.h"
#include "speech/endpoint.h"

namespace vornask {

namespace {

class DesktopControllerPorts final : public ControllerPorts {
public:
    DesktopControllerPorts(ControllerWiring& wiring, Sender<AudioCommand> audio)
        : w_(wiring), audio_(std::move(audio)) {}

    DictationInstant now() override { return DictationClock::now(); }
    Settings settings() override { return w_.settings(); }
    std::optional<std::string> token() override { return w_.token(); }
    Result<void> check_llm(const LlmSettings& llm) override {
        BuiltinServices services = w_.account ? w_.account->builtin_services() : BuiltinServices{};
        TRY(resolve_llm_endpoint(llm, w_.token(), services.llm));
        return {};
    }
    SttEndpoint stt_endpoint(const SpeechSettings& stt) override {
        return resolve_stt_endpoint(stt, stt.provider, w_.token());
    }
    ForegroundTarget foreground_target() override {
        return w_.dictation ? w_.dictation->insertion().foreground_target() : ForegroundTarget{};
    }
    void set_scene(std::string name) override {
        if (w_.dictation) w_.dictation->hud().set_scene(std::move(name));
    }

    AudioStartOutcome start_audio(const std::string& device, AudioSink sink) override {
        return audio_.start(device, std::move(sink));
    }
    std::optional<RecordedAudio> stop_audio() override { return audio_.stop(); }
    void stop_audio_unanswered() override { audio_.stop_unanswered(); }
    Result<LiveStream> start_live_stream(const SttEndpoint& endpoint) override {
        if (!w_.account) return fail("实时识别不可用");
        Dictation* dictation = w_.dictation;
        return vornask::start_live_stream(*w_.account, endpoint, [dictation](const std::string& text) {
            if (dictation) (void)dictation->hud().emit_transcript(text);
        });
    }

    void show_hud(HudState state) override {
        if (w_.dictation) w_.dictation->hud().lock().show(std::move(state));
    }
    void show_hud_for(HudState state, std::chrono::milliseconds duration) override {
        if (w_.dictation) w_.dictation->hud().show_for(std::move(state), duration);
    }
    void hide_hud() override {
        if (w_.dictation) w_.dictation->hud().lock().hide();
    }
    void play_cue(Cue cue) override {
        if (w_.dictation) vornask::play_cue(w_.dictation->desktop().cues, cue);
    }
    void button_finished(std::optional<std::string> message) override {
        if (!w_.events) return;
        std::string payload = message ? compact_json(nlohmann::json(*message)) : "null";
        (void)w_.events->emit_to("main", "button-finished", std::move(payload));
    }

    std::optional<PendingTrigger> pending_trigger() override {
        if (!w_.hotkeys) return std::nullopt;
        auto state = w_.hotkeys->lock();
        if (!state->pending) return std::nullopt;
        const std::uint16_t vk = state->pending->trigger;
        const auto& last_change = state->last_change[vk & 0xFF];
        if (!last_change) return std::nullopt;
        return PendingTrigger{vk, *last_change};
    }
    bool key_is_down(std::uint16_t vk) override { return w_.keys && w_.keys->key_is_down(vk); }
    std::optional<Hotkey> binding(std::uint8_t id) override {
        if (!w_.hotkeys) return std::nullopt;
        auto state = w_.hotkeys->lock();
        for (const HotkeyBinding& b : state->bindings)
            if (b.id == id) return b.hotkey;
        return std::nullopt;
    }
    void set_recording_flag(bool on) override {
        if (w_.hotkeys) w_.hotkeys->recording.exchange(on);
    }

    void launch_processing(ProcessingJob job) override { w_.launch_processing(std::move(job)); }

private:
    ControllerWiring& w_;
    AudioLink audio_;
};

}  // namespace

void controller_loop(ControllerWiring wiring, ControllerReceiver inbox, WeakSender<ControllerEvent> self) {
    auto [audio_tx, audio_rx] = make_channel<AudioCommand>();
    // Without its thread the audio inbox is closed, and every start is
    // refused as the recording thread having gone.
    std::thread audio;
    if (auto started = start_audio_thread(wiring.audio, wiring.events, std::move(audio_rx)))
        audio = std::move(*started);
    else
        log_error(started.error());
    {
        DesktopControllerPorts ports(wiring, std::move(audio_tx));
        Controller controller(ports, std::move(self));
        DictationInstant deadline = controller.deadline(ports.now());
        while (true) {
            auto got = inbox.recv_until(deadline);
            if (got.status == RecvStatus::closed) break;
            deadline = got.status == RecvStatus::ok ? controller.handle(*got.value, ports.now())
                                                    : controller.wake(ports.now());
        }
    }
    // The audio thread's last sender went with the ports.
    if (audio.joinable()) audio.join();
}

Result<std::thread> start_controller_thread(ControllerWiring wiring, ControllerSender first,
                                    ControllerReceiver inbox) {
    WeakSender<ControllerEvent> self(first);
    // The first sender lives as long as the thread's start: events sent
    // meanwhile are kept, and the thread's own hold is a weak one.
    return spawn_thread("controller", [wiring = std::move(wiring), inbox = std::make_shared<ControllerReceiver>(
                                                                        std::move(inbox)),
                                       self, first = std::make_shared<std::optional<ControllerSender>>(
                                                 std::move(first))]() mutable {
        first->reset();
        controller_loop(std::move(wiring), std::move(*inbox), self);
    });
}

}  // namespace vornask
