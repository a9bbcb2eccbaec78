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
// processing, or when the quit drops it; read by the run before every step
// that the user would notice, and by its requests, which it ends.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Whether a run may still deliver its text. The run takes it just before the
// text goes anywhere; a quit drops a run that has not taken it. Whichever
// comes first wins, so a run the quit finds delivering is waited for, and
// one it drops never starts.
class DeliveryClaim {
public:
    // The run: true when it may deliver.
    bool take() { return settle(State::taken); }
    // The quit: true when the run had not begun to deliver and now never will.
    bool drop() { return settle(State::dropped); }

private:
    enum class State { open, taken, dropped };
    bool settle(State to) {
        State open = State::open;
        return state_.compare_exchange_strong(open, to);
    }
    std::atomic<State> state_{State::open};
};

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
    // None: nothing drops the run.
    std::shared_ptr<DeliveryClaim> claim;
};

// Starts one processing thread for the job; whatever happens in it, the
// job's inbox hears ProcessingDone with the job's serial at its end.
using ProcessingLauncher = std::function<void(ProcessingJob)>;

}  // namespace vornask
