#pragma once
// Turning one stopped recording into delivered text: check the audio,
// recognise it, polish a dictation or rewrite the selection for a command,
// then insert it, offer it for review or hand it to the record button, with
// the HUD kept informed and one history row per delivered or failed attempt.
// Every step that the user would notice is skipped once the run's cancel
// flag is set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "audio/worker.h"
#include "dictation/foreground_target.h"
#include "dictation/processing_job.h"
#include "dictation/dictation_context.h"
#include "speech/live_stream.h"

namespace vornask {

// The whole run; returns when it has delivered, failed, been cancelled or
// been dropped through `claim` (none: it is never dropped). `insert` is
// false for a run of the main window's record button. `text_in` is called
// once the text has gone into the target, before the wait to put the user's
// clipboard back; never for a cancelled run, nor for one whose text is
// offered for review or goes to the record button.
void process_segment(DictationContext& context, RecordingMode mode,
                     std::optional<RecordedAudio> audio, std::optional<LiveStream> live,
                     const ForegroundTarget& target, bool insert, const CancelFlag& cancel,
                     DeliveryClaim* claim = nullptr, const std::function<void()>& text_in = {});

// After an aborted run, the error HUD; then, always, ProcessingDone{serial}
// to the controller (a closed inbox is no matter).
void processing_guard(DictationContext& context, const ControllerSender& inbox,
                      std::uint64_t serial, bool aborted);

// The body of a processing thread: the run, then its guard. TextInserted
// goes to the controller once the text is in. An exception that escapes the
// run is logged as the program's panic.
void processing_thread(DictationContext& context, ProcessingJob job);

// Starts a thread named "processing" per job. When no thread can be
// started, the failure is logged and the controller still hears the end.
ProcessingLauncher make_processing_launcher(DictationContext& context);

}  // namespace vornask
