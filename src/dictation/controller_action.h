#pragma once
// What the recording state machine asks of the world, what it is told back,
// and what it reads of the world before each event. The controller thread
// carries out a step's actions in order; an action that is answered is always
// the step's last, and its answer goes back into the machine before the
// inbox is read again.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/account.h"
#include "audio/recorder.h"
#include "audio/worker.h"
#include "core/result.h"
#include "dictation/audio_link.h"
#include "dictation/clock.h"
#include "dictation/cues.h"
#include "dictation/foreground_target.h"
#include "dictation/hud_state.h"
#include "dictation/live_tap.h"
#include "dictation/processing_job.h"
#include "hotkey/hook_state.h"
#include "settings/settings.h"
#include "speech/endpoint.h"
#include "speech/live_stream.h"

namespace vornask {

// The key whose press armed the hotkey and when the hook last saw it go down.
struct PendingTrigger {
    std::uint16_t vk = 0;
    HookInstant last_change;
    // Whether the system reports the key held. Asked only once the key has
    // gone without news past the give-up time (a round trip to the X server
    // the machine needs no sooner); false until then.
    bool reported_down = false;
};

// The world as the machine sees it for one event, read once before it.
struct ControllerSnapshot {
    DictationInstant now;
    Settings settings;
    // The login token of the builtin services; none when logged out.
    std::optional<std::string> token;
    // As the server last reported them; the command hotkey's start needs
    // the language-model service.
    BuiltinServices services;
    std::vector<HotkeyBinding> bindings;
    // None when nothing is armed or the trigger's last press is unknown.
    std::optional<PendingTrigger> trigger;
};

struct ControllerAction {
    // The HUD's scene: the matched rule's name, or empty.
    struct SetScene {
        std::string name;
    };
    // Answered by ForegroundRead.
    struct ReadForegroundTarget {};
    // What the hook reads to decide whether Esc cancels.
    struct SetRecordingFlag {
        bool on = false;
    };
    // Sends Start and waits for the answer, at most 5 s. Answered by AudioStarted.
    struct StartAudio {
        std::string device;
        AudioSink sink;
    };
    // Sends Stop and waits at most 5 s. Answered by AudioStopped.
    struct StopAudio {};
    // Sends Stop without waiting for (or keeping) its answer.
    struct StopAudioUnanswered {};
    // The realtime session; its running text goes to the HUD. Answered by LiveStarted.
    struct StartLiveStream {
        SttEndpoint endpoint;
    };
    struct ShowHud {
        HudState state;
    };
    struct ShowHudFor {
        HudState state;
        std::chrono::milliseconds duration{0};
    };
    // Says `detail` over the state in progress that is up, which comes back
    // after `duration` unless something newer came meanwhile; with no such
    // state up, shows `alone` for `duration` (Hud::show_aside).
    struct ShowAside {
        std::string detail;
        HudState alone;
        std::chrono::milliseconds duration{0};
    };
    struct HideHud {};
    struct PlayCue {
        Cue cue = Cue::start;
    };
    // "button-finished" to the main window; none is JSON null.
    struct ButtonFinished {
        std::optional<std::string> message;
    };
    struct Log {
        enum class Level { info, warn, error };
        Level level = Level::info;
        std::string text;
    };
    struct LaunchProcessing {
        ProcessingJob job;
    };
    // Tells the run that the user cancelled it.
    struct CancelRun {
        CancelFlag flag;
    };
    // Drops the run unless it has begun to deliver: then it is cancelled
    // too, so it ends early, and `log` is the INFO line that says so.
    struct DropRun {
        std::shared_ptr<DeliveryClaim> claim;
        CancelFlag flag;
        std::string log;
    };
    // The tap hands what it buffered, and every later chunk, to the realtime
    // session's audio channel.
    struct ForwardTap {
        std::shared_ptr<LiveTap> tap;
        Sender<AudioItem> session;
    };
    // The tap drops what it holds and every later chunk.
    struct DisableTap {
        std::shared_ptr<LiveTap> tap;
    };

    using Value = std::variant<SetScene, ReadForegroundTarget, SetRecordingFlag, StartAudio, StopAudio,
                               StopAudioUnanswered, StartLiveStream, ShowHud, ShowHudFor, ShowAside, HideHud,
                               PlayCue, ButtonFinished, Log, LaunchProcessing, CancelRun, DropRun, ForwardTap,
                               DisableTap>;
    Value value;

    // Whether the machine waits for this action's answer.
    bool answered() const {
        return std::holds_alternative<ReadForegroundTarget>(value) || std::holds_alternative<StartAudio>(value) ||
               std::holds_alternative<StopAudio>(value) || std::holds_alternative<StartLiveStream>(value);
    }
};

struct ControllerAnswer {
    struct ForegroundRead {
        ForegroundTarget target;
    };
    struct AudioStarted {
        AudioStartOutcome outcome;
    };
    struct AudioStopped {
        // Empty when nothing came back in time.
        std::optional<RecordedAudio> audio;
    };
    struct LiveStarted {
        Result<LiveStream> live;
    };

    std::variant<ForegroundRead, AudioStarted, AudioStopped, LiveStarted> value;
};

// The line in the program's log.
void write_log(const ControllerAction::Log& line);

struct ControllerStep {
    std::vector<ControllerAction> actions;
    // When the loop should wake if no event comes.
    DictationInstant deadline;
};

}  // namespace vornask
