#pragma once
// What the core holds of the running desktop program: the way to the pages
// (events), the main window, the exit, the application state once start-up
// has built it, and the process-wide flags of start-up and quit. The
// desktop shell implements it; tests use a fake.
#include <atomic>

#include "core/event_sink.h"
#include "hotkey/hook_state.h"

namespace vornask {

struct AppState;
class Account;
class AudioBackend;
struct DictationContext;

class AppHandle : public EventSink {
public:
    // Null until start-up has built the state.
    virtual AppState* state() = 0;
    // Shows the main window, restores it from minimised and focuses it.
    // Any thread; failures are ignored.
    virtual void show_main_window() = 0;
    // Ends the program with `code` after flushing the log. Any thread.
    virtual void request_exit(int code) = 0;
    // The microphones of this desktop; null where there are none to have.
    virtual AudioBackend* audio_backend() { return nullptr; }
    // The login and service flags; its HTTP client carries every service request.
    virtual Account& account() = 0;
    // The keyboard hook's state: bindings, capture, pause and sink.
    virtual HotkeyStateCell& hotkeys() = 0;
    // What the dictation pipeline reaches: insertion, the HUD, the review
    // slot, the windows. Null until start-up has built it, and where there is
    // no desktop to insert into.
    virtual DictationContext* dictation() { return nullptr; }

    // Set at start-up without "--hidden"; whoever swaps it off first (the
    // page's main_ready or the 3 s fallback) shows the main window.
    std::atomic<bool> main_window_pending{false};
    // Set by the first quit from the tray; a second quit exits at once.
    std::atomic<bool> quitting{false};
};

}  // namespace vornask
