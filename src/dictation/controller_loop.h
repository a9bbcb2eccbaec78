#pragma once
// The "controller" thread: owns the recording state machine and the "audio"
// thread, reads the inbox until the machine's next deadline, and acts on the
// real desktop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_capture.h"
#include "core/event_sink.h"
#include "dictation/controller_event.h"
#include "dictation/processing_job.h"
#include "hotkey/hook_engine.h"
#include "hotkey/hook_state.h"
#include "settings/settings.h"

namespace vornask {

class Account;
class Dictation;

// What the controller uses of the running program; each part outlives the
// thread.
struct ControllerWiring {
    std::function<Settings()> settings;
    std::function<std::optional<std::string>()> token;
    // The login, the service flags and the HTTP client the live stream trusts.
    Account* account = nullptr;
    // "button-finished"; the audio thread's level events go here too.
    std::shared_ptr<EventSink> events;
    HotkeyStateCell* hotkeys = nullptr;
    // Which keys the system reports held; null when it cannot say, and a
    // hotkey held long without news then counts as released unseen.
    const PhysicalKeys* keys = nullptr;
    // The HUD, the cues and the focused window; null without a desktop, and
    // the recording then goes on unseen.
    Dictation* dictation = nullptr;
    std::shared_ptr<AudioBackend> audio;
    ProcessingLauncher launch_processing;
};

// Runs until every sender of the inbox other than the controller's own
// processing runs is gone; the "audio" thread ends with it.
void controller_loop(ControllerWiring wiring, ControllerReceiver inbox, WeakSender<ControllerEvent> self);

// Starts the thread "controller". `first` is the inbox's first sender; the
// controller keeps only a weak hold on it.
Result<std::thread> start_controller_thread(ControllerWiring wiring, ControllerSender first,
                                    ControllerReceiver inbox);

}  // namespace vornask
