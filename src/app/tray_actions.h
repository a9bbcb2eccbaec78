#pragma once
// What the tray's items and the start-up fallbacks do, apart from the
// widgets that trigger them.
#include <chrono>
#include <functional>
#include <string_view>

#include "commands/app_handle.h"
#include "core/timers.h"
#include "core/ui_thread.h"
#include "dictation/controller_event.h"

namespace vornask {

inline constexpr std::chrono::milliseconds kQuitFallback{1500};
inline constexpr std::chrono::milliseconds kShowMainFallback{3000};
// Every quit waits at most this long for a clipboard manager to take over
// the clipboard we serve.
inline constexpr std::chrono::milliseconds kClipboardHandOverWait{2000};

// The "quit" item. The first quit asks the main page to save and end the
// program and starts `start_fallback` (which ends it anyway a little later);
// a second quit, or a first one whose request cannot reach the main window,
// ends the program at once.
void tray_quit(AppHandle& app, const std::function<void()>& start_fallback);

// SIGTERM, SIGINT or SIGHUP: the tray's quit, so the page saves and the
// clipboard is handed over; a second one ends the program at once. The log
// says which signal asked, as a quit nobody chose in the program may
// otherwise leave no line.
void signal_quit(AppHandle& app, std::string_view signal_name,
                 const std::function<void()>& start_fallback);

// Ends the program after kQuitFallback.
void start_quit_fallback(AppHandle& app, UiThread& ui, Timers& timers);

// The "pause" check item after the user ticked or unticked it; a pause
// cancels, through `controller`, whatever is recording.
void tray_pause(AppHandle& app, const ControllerSender& controller, bool ticked);

// Without "--hidden": marks the main window pending and shows it after
// kShowMainFallback unless the page's main_ready came first.
void start_show_main_fallback(AppHandle& app, UiThread& ui, Timers& timers);

}  // namespace vornask
