#pragma once
// The "controller" thread: owns the recording state machine and the "audio"
// thread, reads the inbox until the machine's next deadline, and acts on the
// real desktop.
#include <thread>

#include "core/result.h"
#include "dictation/controller_event.h"
#include "dictation/dictation_context.h"
#include "dictation/processing_job.h"

namespace vornask {

// Runs until every sender of the inbox other than the controller's own
// processing runs is gone; the "audio" thread ends with it.
// `context` outlives the thread; each run is started through `launch_processing`.
// The machine's time is `context.clock`'s, which must run at the steady
// clock's pace: the inbox is waited on for as long as that clock has left until
// the machine's deadline, and the keys sent to the inbox and the hook's key
// changes are stamped by it.
void controller_loop(DictationContext& context, ProcessingLauncher launch_processing, ControllerReceiver inbox,
                     WeakSender<ControllerEvent> self);

// Starts the thread "controller". `first` is the inbox's first sender; the
// controller keeps only a weak hold on it.
Result<std::thread> start_controller_thread(DictationContext& context, ProcessingLauncher launch_processing,
                                            ControllerSender first, ControllerReceiver inbox);

}  // namespace vornask
