#pragma once
// The controller's inbox message. Everything that can change the recording
// state arrives as one of these, from many threads, in the order of sending.
#include <cstdint>
#include <memory>
#include <variant>

#include "core/background_jobs.h"
#include "core/channel.h"
#include "hotkey/hook_state.h"

namespace vornask {

struct ControllerEvent {
    // A decision of the keyboard hook; `at` is when the router received it.
    struct KeyEvent {
        HookInstant at;
        HookCode code;
    };
    // The main window's on-screen record button.
    struct RecordButton {
        bool pressed = false;
    };
    // Cancel whatever is recording, without a message (hotkeys paused).
    struct Abort {};
    struct HoldTimer {
        std::uint64_t serial = 0;
    };
    // The run's text has gone into the program (typed, or pasted and its
    // chord sent). The run still puts the user's clipboard back and keeps
    // its row, but it no longer holds the hotkey.
    struct TextInserted {
        std::uint64_t serial = 0;
    };
    struct ProcessingDone {
        std::uint64_t serial = 0;
    };
    // The program ends: the dictation in hand is dropped unless its text is
    // going in already, and nothing starts after it. `held` counts among the
    // program's jobs, which the quit waits for, until the controller has
    // acted on it.
    struct Quit {
        std::shared_ptr<BackgroundJobs::Job> held;
    };

    std::variant<KeyEvent, RecordButton, Abort, HoldTimer, TextInserted, ProcessingDone, Quit> value;
};

using ControllerSender = Sender<ControllerEvent>;
using ControllerReceiver = Receiver<ControllerEvent>;

}  // namespace vornask
