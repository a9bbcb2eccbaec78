#include "dictation/controller_loop.h"

#include "core/json_text.h"
#include "core/log.h"
#include "core/thread.h"
#include "dictation/audio_link.h"
#include "dictation/controller.h"
#include "speech/endpoint.h"

namespace vornask {

namespace {

// Reads the world for the machine and carries out its steps on the desktop.
class ControllerDesk {
public:
    ControllerDesk(DictationContext& context, ProcessingLauncher launch_processing, Sender<AudioCommand> audio)
        : c_(context), launch_processing_(std::move(launch_processing)), audio_(std::move(audio)) {}

    ControllerSnapshot snapshot() {
        ControllerSnapshot world;
        world.now = c_.clock.now();
        world.settings = c_.settings.settings_copy();
        world.token = c_.login.token();
        world.services = c_.login.builtin_services();
        {
            auto state = c_.hotkeys.lock();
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

    // Carries out the step; each answer goes back with the time read again
    // and, when due, the trigger key asked about again.
    DictationInstant carry_out(Controller& controller, ControllerStep step, ControllerSnapshot& world) {
        return carry_out_step(
            controller, std::move(step), world, [this](ControllerAction& action) { return carry_out(action); },
            [this](ControllerSnapshot& w) {
                w.now = c_.clock.now();
                ask_whether_held(w);
            });
    }

private:
    // The round trip to the X server is made only once the machine would
    // look at its answer.
    void ask_whether_held(ControllerSnapshot& world) {
        if (world.trigger && world.now - world.trigger->last_change > kSilentHoldGiveUpAfter)
            world.trigger->reported_down = c_.keys.key_is_down(world.trigger->vk);
    }

    std::optional<ControllerAnswer> carry_out(ControllerAction& action) {
        using A = ControllerAction;
        using Answer = ControllerAnswer;
        return std::visit(
            [&](auto& a) -> std::optional<ControllerAnswer> {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, A::SetScene>) {
                    c_.hud.set_scene(std::move(a.name));
                } else if constexpr (std::is_same_v<T, A::ReadForegroundTarget>) {
                    return Answer{Answer::ForegroundRead{c_.foreground.target()}};
                } else if constexpr (std::is_same_v<T, A::SetRecordingFlag>) {
                    c_.hotkeys.recording.exchange(a.on);
                } else if constexpr (std::is_same_v<T, A::StartAudio>) {
                    return Answer{Answer::AudioStarted{audio_.start(a.device, std::move(a.sink))}};
                } else if constexpr (std::is_same_v<T, A::StopAudio>) {
                    return Answer{Answer::AudioStopped{audio_.stop()}};
                } else if constexpr (std::is_same_v<T, A::StopAudioUnanswered>) {
                    audio_.stop_unanswered();
                } else if constexpr (std::is_same_v<T, A::StartLiveStream>) {
                    return Answer{Answer::LiveStarted{start_live(a.endpoint)}};
                } else if constexpr (std::is_same_v<T, A::ShowHud>) {
                    c_.hud.lock().show(std::move(a.state));
                } else if constexpr (std::is_same_v<T, A::ShowHudFor>) {
                    c_.hud.show_for(std::move(a.state), a.duration);
                } else if constexpr (std::is_same_v<T, A::ShowAside>) {
                    c_.hud.show_aside(std::move(a.detail), std::move(a.alone), a.duration);
                } else if constexpr (std::is_same_v<T, A::HideHud>) {
                    c_.hud.lock().hide();
                } else if constexpr (std::is_same_v<T, A::PlayCue>) {
                    play_cue(c_.cues, a.cue);
                } else if constexpr (std::is_same_v<T, A::ButtonFinished>) {
                    std::string payload = a.message ? compact_json(nlohmann::json(*a.message)) : "null";
                    (void)c_.events.emit_to("main", PageEvent::button_finished, std::move(payload));
                } else if constexpr (std::is_same_v<T, A::Log>) {
                    write_log(a);
                } else if constexpr (std::is_same_v<T, A::LaunchProcessing>) {
                    launch_processing_(std::move(a.job));
                } else if constexpr (std::is_same_v<T, A::CancelRun>) {
                    a.flag->store(true);
                } else if constexpr (std::is_same_v<T, A::DropRun>) {
                    if (!a.claim || a.claim->drop()) {
                        a.flag->store(true);
                        log_info(a.log);
                    }
                } else if constexpr (std::is_same_v<T, A::ForwardTap>) {
                    a.tap->forward_to(std::move(a.session));
                } else if constexpr (std::is_same_v<T, A::DisableTap>) {
                    a.tap->disable();
                }
                return std::nullopt;
            },
            action.value);
    }

    Result<LiveStream> start_live(const SttEndpoint& endpoint) {
        Hud& hud = c_.hud;
        return c_.remote.start_live(endpoint, [&hud](const std::string& text) { (void)hud.emit_transcript(text); });
    }

    DictationContext& c_;
    ProcessingLauncher launch_processing_;
    AudioLink audio_;
};

}  // namespace

void controller_loop(DictationContext& context, ProcessingLauncher launch_processing, ControllerReceiver inbox,
                     WeakSender<ControllerEvent> self) {
    auto [audio_tx, audio_rx] = make_channel<AudioCommand>();
    // Without its thread the audio inbox is closed, and every start is
    // refused as the recording thread having gone.
    std::thread audio;
    // Both outlive the thread, which ends before this loop returns.
    auto started = start_audio_thread(std::shared_ptr<AudioBackend>(&context.audio, [](AudioBackend*) {}),
                                      std::shared_ptr<EventSink>(&context.events, [](EventSink*) {}),
                                      std::move(audio_rx));
    if (started)
        audio = std::move(*started);
    else
        log_error(started.error());
    {
        ControllerDesk desk(context, std::move(launch_processing), std::move(audio_tx));
        Controller controller(std::move(self));
        DictationInstant deadline = controller.deadline(context.clock.now());
        while (true) {
            // As long as the context's clock has left until the deadline: the
            // deadline is a time of that clock, not of the steady one. The
            // event lives until its step has been carried out: a quit's hold
            // on the program's jobs ends only once the controller has acted
            // on it.
            auto got = inbox.recv_for(deadline - context.clock.now());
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

Result<std::thread> start_controller_thread(DictationContext& context, ProcessingLauncher launch_processing,
                                            ControllerSender first, ControllerReceiver inbox) {
    WeakSender<ControllerEvent> self(first);
    // The first sender lives as long as the thread's start: events sent
    // meanwhile are kept, and the thread's own hold is a weak one.
    return spawn_thread("controller", [&context, launch = std::move(launch_processing),
                                       inbox = std::make_shared<ControllerReceiver>(std::move(inbox)), self,
                                       first = std::make_shared<std::optional<ControllerSender>>(
                                           std::move(first))]() mutable {
        first->reset();
        controller_loop(context, std::move(launch), std::move(*inbox), self);
    });
}

}  // namespace vornask
