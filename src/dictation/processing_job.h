#pragma once
// What a stopped recording hands to its processing thread. The controller
// builds it; the processing thread owns it from then on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio/worker.h"
#include "dictation/controller_event.h"
#include "dictation/foreground_target.h"
#include "hotkey/hook_state.h"
#include "speech/live_stream.h"

namespace vornask {

// Raised (the controller's CancelRun) when the user cancels a run that is
// processing; read by the run before every step that the user would notice.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ProcessingJob {
    ControllerSender inbox;  // the run's end is reported here
    std::uint64_t serial = 0;
    RecordingMode mode = RecordingMode::dictation;
    ForegroundTarget target;
    bool button = false;  // started by the main window's record button
    std::optional<LiveStream> live;
    // Empty when the audio thread did not answer the stop in time or had no
    // open recording.
    std::optional<RecordedAudio> audio;
    CancelFlag cancel;
};

// Starts one processing thread for the job; whatever happens in it, the
// job's inbox hears ProcessingDone with the job's serial at its end.
using ProcessingLauncher = std::function<void(ProcessingJob)>;

}  // namespace vornask
