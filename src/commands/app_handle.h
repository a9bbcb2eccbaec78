#pragma once
// What the core holds of the running desktop program: the way to the pages
// (events), the main window, the exit, the account, the keyboard hook's state
// and the process-wide flags of start-up and quit. The desktop shell
// implements it; tests use a fake.
#include <atomic>

#include "core/event_sink.h"
#include "hotkey/hook_state.h"

namespace vornask {

class Account;

class AppHandle : public EventSink {
public:
    // Shows the main window, restores it from minimised and focuses it.
    // Any thread; failures are ignored.
    virtual void show_main_window() = 0;
    // Ends the program with `code` after flushing the log. Any thread.
    virtual void request_exit(int code) = 0;
    // The login and service flags; its HTTP client carries every service request.
    virtual Account& account() = 0;
    // The keyboard hook's state: bindings, capture, pause and sink.
    virtual HotkeyStateCell& hotkeys() = 0;

    // Set at start-up without "--hidden"; whoever swaps it off first (the
    // page's main_ready or the 3 s fallback) shows the main window.
    std::atomic<bool> main_window_pending{false};
    // Set by the first quit from the tray; a second quit exits at once.
    std::atomic<bool> quitting{false};
};

}  // namespace vornask
