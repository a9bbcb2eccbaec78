/*
 * Carries out quit, pause and the delayed showing of the main window on the shared app handle.
 * Atomic flags in that handle decide between a first and a repeated request. The delayed steps run
 * later on the UI thread's timers and capture the handle by reference, so it must outlive them.
 */
#include "app/tray_actions.h"

#include <string>

#include "core/log.h"
#include "hotkey/hook_engine.h"

namespace vornask {

void tray_quit(AppHandle& app, const std::function<void()>& start_fallback) {
    // The exchange reads and sets the flag in one step, so two quits arriving together cannot both
    // count as the first.
    if (app.quitting.exchange(true)) {
        app.request_exit(0);
        return;
    }
    if (!app.emit_to("main", PageEvent::quit_requested, "null")) {
        app.request_exit(0);
        return;
    }
    start_fallback();
}

void signal_quit(AppHandle& app, std::string_view signal_name,
                 const std::function<void()>& start_fallback) {
    log_info("收到 " + std::string(signal_name) + "，退出程序");
    tray_quit(app, start_fallback);
}

void start_quit_fallback(AppHandle& app, UiThread& ui, Timers& timers) {
    ui.post_after(timers, kQuitFallback, [&app] { app.request_exit(0); });
}

void tray_pause(AppHandle& app, const ControllerSender& controller, bool ticked) {
    if (ticked) {
        // Pausing comes before the abort, so that a hotkey pressed between the two cannot start a
        // recording the abort has already missed.
        set_hotkeys_paused(app.hotkeys(), true);
        controller.send({ControllerEvent::Abort{}});
        log_info("快捷键已暂停");
    } else {
        set_hotkeys_paused(app.hotkeys(), false);
        log_info("快捷键已恢复");
    }
}

void start_show_main_fallback(AppHandle& app, UiThread& ui, Timers& timers) {
    app.main_window_pending = true;
    ui.post_after(timers, kShowMainFallback, [&app] {
        // Clears the flag while testing it, so a pending window is shown once.
        if (app.main_window_pending.exchange(false)) app.show_main_window();
    });
}

}  // namespace vornask
