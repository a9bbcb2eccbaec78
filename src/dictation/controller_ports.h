#pragma once
// Everything the recording state machine does to the world, as one small
// interface: the controller thread implements it over the audio thread, the
// HUD, the cues and the desktop; tests record the calls on a scripted clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/recorder.h"
#include "audio/worker.h"
#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/cues.h"
#include "dictation/foreground_target.h"
#include "dictation/hud_state.h"
#include "dictation/processing_job.h"
#include "hotkey/hook_state.h"
#include "settings/settings.h"
#include "speech/endpoint.h"
#include "speech/live_stream.h"

namespace vornask {

// How a request to open the microphone ended.
struct AudioStartOutcome {
    enum class Kind {
        opened,
        unsent,    // the audio thread is gone
        no_reply,  // no answer within the wait (or the answer was lost)
        failed,    // the audio thread's own message is in `error`
    };
    Kind kind = Kind::opened;
    std::string error;
};

// The key whose press armed the hotkey, and when the hook last saw it go down.
struct PendingTrigger {
    std::uint16_t vk = 0;
    HookInstant last_change;
};

class ControllerPorts {
public:
    virtual ~ControllerPorts() = default;

    virtual DictationInstant now() = 0;

    // --- what a start needs to know -------------------------------------
    virtual Settings settings() = 0;
    virtual std::optional<std::string> token() = 0;
    // The language-model endpoint's resolution; only its message is used.
    virtual Result<void> check_llm(const LlmSettings& llm) = 0;
    virtual SttEndpoint stt_endpoint(const SpeechSettings& stt) = 0;
    virtual ForegroundTarget foreground_target() = 0;
    virtual void set_scene(std::string name) = 0;

    // --- the microphone, through the audio thread ------------------------
    // Sends Start and waits for the answer, at most 5 s.
    virtual AudioStartOutcome start_audio(const std::string& device, AudioSink sink) = 0;
    // Sends Stop and waits at most 5 s; empty when nothing came back.
    virtual std::optional<RecordedAudio> stop_audio() = 0;
    // Sends Stop without waiting for (or keeping) its answer.
    virtual void stop_audio_unanswered() = 0;
    // The realtime session; its running text goes to the HUD.
    virtual Result<LiveStream> start_live_stream(const SttEndpoint& endpoint) = 0;

    // --- what the user sees and hears ------------------------------------
    virtual void show_hud(HudState state) = 0;
    virtual void show_hud_for(HudState state, std::chrono::milliseconds duration) = 0;
    virtual void hide_hud() = 0;
    virtual void play_cue(Cue cue) = 0;
    // "button-finished" to the main window; none is JSON null.
    virtual void button_finished(std::optional<std::string> message) = 0;

    // --- the keyboard hook's state ---------------------------------------
    // The trigger key of the armed combination and when it last went down;
    // none when nothing is armed or that time is unknown.
    virtual std::optional<PendingTrigger> pending_trigger() = 0;
    // Whether the system reports the key as held right now; a key it cannot
    // vouch for counts as up.
    virtual bool key_is_down(std::uint16_t vk) = 0;
    // The hotkey bound with this id; none when no binding has it.
    virtual std::optional<Hotkey> binding(std::uint8_t id) = 0;
    // What the hook reads to decide whether Esc cancels.
    virtual void set_recording_flag(bool on) = 0;

    // --- the run after the stop ------------------------------------------
    virtual void launch_processing(ProcessingJob job) = 0;
};

}  // namespace vornask
