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

// Reads the world for the machine and carries out its steps on the desktop.
class ControllerDesk {
public:
    ControllerDesk(ControllerWiring& wiring, Sender<AudioCommand> audio)
        : w_(wiring), audio_(std::move(audio)) {}

    ControllerSnapshot snapshot() {
        ControllerSnapshot world;
        world.now = DictationClock::now();
        world.settings = w_.settings();
        world.token = w_.token();
        world.services = w_.account ? w_.account->builtin_services() : BuiltinServices{};
        if (w_.hotkeys) {
            auto state = w_.hotkeys->lock();
            world.bindings = state->bindings;
            if (state->pending) {
                const std::uint16_t vk = state->pending->trigger;
                if (const auto& last_change = state->last_change[vk & 0xFF])
                    world.trigger = PendingTrigger{vk, *last_change};
            }
        }
        ask_whether_held(world);
        return world;
    }

    // Carries out the step; when its last action is answered, hands the
    // answer back with the time refreshed, until a step needs no answer.
    DictationInstant carry_out(Controller& controller, ControllerStep step, ControllerSnapshot& world) {
        while (true) {
            std::optional<ControllerAnswer> answer;
            for (ControllerAction& action : step.actions) answer = carry_out(action);
            if (!answer) return step.deadline;
            world.now = DictationClock::now();
            ask_whether_held(world);
            step = controller.answer(std::move(*answer), world);
        }
    }

private:
    // The round trip to the X server is made only once the machine would
    // look at its answer.
    void ask_whether_held(ControllerSnapshot& world) {
        if (world.trigger && world.now - world.trigger->last_change > kSilentHoldGiveUpAfter)
            world.trigger->reported_down = w_.keys && w_.keys->key_is_down(world.trigger->vk);
    }

    std::optional<ControllerAnswer> carry_out(ControllerAction& action) {
        using A = ControllerAction;
        using Answer = ControllerAnswer;
        return std::visit(
            [&](auto& a) -> std::optional<ControllerAnswer> {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, A::SetScene>) {
                    if (w_.dictation) w_.dictation->hud().set_scene(std::move(a.name));
                } else if constexpr (std::is_same_v<T, A::ReadForegroundTarget>) {
                    return Answer{Answer::ForegroundRead{
                        w_.dictation ? w_.dictation->insertion().foreground_target() : ForegroundTarget{}}};
                } else if constexpr (std::is_same_v<T, A::SetRecordingFlag>) {
                    if (w_.hotkeys) w_.hotkeys->recording.exchange(a.on);
                } else if constexpr (std::is_same_v<T, A::StartAudio>) {
                    return Answer{Answer::AudioStarted{audio_.start(a.device, std::move(a.sink))}};
                } else if constexpr (std::is_same_v<T, A::StopAudio>) {
                    return Answer{Answer::AudioStopped{audio_.stop()}};
                } else if constexpr (std::is_same_v<T, A::StopAudioUnanswered>) {
                    audio_.stop_unanswered();
                } else if constexpr (std::is_same_v<T, A::StartLiveStream>) {
                    return Answer{Answer::LiveStarted{start_live(a.endpoint)}};
                } else if constexpr (std::is_same_v<T, A::ShowHud>) {
                    if (w_.dictation) w_.dictation->hud().lock().show(std::move(a.state));
                } else if constexpr (std::is_same_v<T, A::ShowHudFor>) {
                    if (w_.dictation) w_.dictation->hud().show_for(std::move(a.state), a.duration);
                } else if constexpr (std::is_same_v<T, A::HideHud>) {
                    if (w_.dictation) w_.dictation->hud().lock().hide();
                } else if constexpr (std::is_same_v<T, A::PlayCue>) {
                    if (w_.dictation) play_cue(w_.dictation->desktop().cues, a.cue);
                } else if constexpr (std::is_same_v<T, A::ButtonFinished>) {
                    if (w_.events) {
                        std::string payload = a.message ? compact_json(nlohmann::json(*a.message)) : "null";
                        (void)w_.events->emit_to("main", "button-finished", std::move(payload));
                    }
                } else if constexpr (std::is_same_v<T, A::Log>) {
                    write_log(a);
                } else if constexpr (std::is_same_v<T, A::LaunchProcessing>) {
                    w_.launch_processing(std::move(a.job));
                }
                return std::nullopt;
            },
            action.value);
    }

    Result<LiveStream> start_live(const SttEndpoint& endpoint) {
        if (!w_.account) return fail("实时识别不可用");
        Dictation* dictation = w_.dictation;
        return start_live_stream(*w_.account, endpoint, [dictation](const std::string& text) {
            if (dictation) (void)dictation->hud().emit_transcript(text);
        });
    }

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
        ControllerDesk desk(wiring, std::move(audio_tx));
        Controller controller(std::move(self));
        DictationInstant deadline = controller.deadline(DictationClock::now());
        while (true) {
            auto got = inbox.recv_until(deadline);
            if (got.status == RecvStatus::closed) break;
            ControllerSnapshot world = desk.snapshot();
            ControllerStep step = got.status == RecvStatus::ok ? controller.handle(*got.value, world)
                                                               : controller.wake(world);
            deadline = desk.carry_out(controller, std::move(step), world);
        }
    }
    // The audio thread's last sender went with the desk.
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
