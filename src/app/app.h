#pragma once
// The one owner of the running program. It builds the parts in start-up
// order, hands each the others it needs by reference, and keeps them for
// the life of the process (which ends with _exit, never by unwinding it).
#include <atomic>
#include <memory>
#include <optional>

#include "account/account.h"
#include "app/stored_data.h"
#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/task_pool.h"
#include "core/timer_thread.h"
#include "dictation/account_services.h"
#include "dictation/clipboard_work.h"
#include "dictation/controller_event.h"
#include "dictation/dictation_context.h"
#include "dictation/hud_platform.h"
#include "dictation/processing.h"
#include "dictation/processing_job.h"
#include "hotkey/hook_state.h"
#include "net/http_client.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gtk_hud_platform.h"
#include "platform/gtk/gtk_ui_thread.h"
#include "platform/gtk/quit_signals.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/tray.h"
#include "platform/x11/hooks/injected_keys.h"
#include "platform/x11/hooks/x11_physical_keys.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "platform/x11/insertion/x11_window_list.h"

namespace vornask {

class App final : public AppHandle {
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // AppHandle
    // The floating windows' pages load once the main window is up.
    void show_main_window() override {
        desktop_.show_main_window();
        desktop_.load_floating_pages();
    }
    // The first request ends the program: the dictation in hand is dropped
    // unless its text is going in, the program's jobs are waited for a
    // while, and the clipboard is handed over on the UI thread. Later
    // requests find that under way. Never waits, so the command that asked
    // still gets its answer on its way.
    void request_exit(int code) override;
    Result<void> emit(PageEvent event, std::string payload_json,
                      std::optional<std::string> window) override {
        return desktop_.emit(event, std::move(payload_json), std::move(window));
    }
    Account& account() override { return account_; }
    HotkeyStateCell& hotkeys() override { return hotkeys_; }

    Result<void> create_main_window() { return desktop_.create_main_window(); }
    // The start-up phases after the main window exists, in their order.
    Result<void> setup(bool hidden);
    // A second launch shows the main window.
    void serve_launches(SingleInstance& guard);
    // From now on SIGTERM, SIGINT and SIGHUP take the tray's quit.
    void quit_on_signals();

private:
    // Tells the controller; the program's jobs count its answer.
    void close_dictation();
    // Before the process ends: the clipboard we serve goes to a clipboard
    // manager, if one runs.
    void hand_over_clipboard();
    // The phases of setup.
    // A start that shows the main window opens its page first.
    Result<void> open_main_page();
    Result<void> open_sound();
    void open_account(StoredData& data);
    void apply_stored_hotkeys(const HotkeySettings& stored);
    // The shared state and the controller's inbox.
    void build_state(StoredData data);
    void start_keyboard_hook();
    // The floating windows, the HUD, the insertion of text, the reading of
    // the selection and the review slot over the desktop, and the context
    // the pipeline reaches them by.
    Result<void> open_dictation();
    Result<void> start_controller();
    Result<void> open_tray();
    // The main window, or after a hidden start the floating windows' pages.
    void show_first_window(bool hidden);

    GtkUiThread ui_;
    // The dictation's time: the controller's deadlines, the keys it is sent
    // and the hook's key changes are all read from this one clock.
    Clock& clock_ = system_clock();
    // Every delayed piece of work; what touches a window goes on through ui_.
    TimerThread timers_;
    TaskPool pool_;
    HotkeyStateCell hotkeys_;
    // What the insertion types, so the hooks do not take it for the user.
    InjectedKeys injected_keys_;
    GtkDesktop desktop_;
    // Every service request goes through this one client, so connections and
    // TLS sessions are reused across threads.
    HttpClient http_;
    // Announces its changes on the desktop.
    Account account_{http_, &desktop_};
    Dispatcher dispatcher_;
    std::optional<Tray> tray_;
    std::atomic<bool> exiting_{false};
    std::optional<QuitSignals> quit_signals_;
    std::shared_ptr<AudioBackend> audio_;
    std::unique_ptr<AppState> state_;
    // The controller's end of its inbox; events wait here until the
    // controller thread takes it.
    std::optional<ControllerReceiver> controller_rx_;
    std::optional<ControllerSender> controller_first_tx_;
    // The dictation pipeline's desktop; each part is handed the ones it
    // uses, so they are declared before their users.
    std::unique_ptr<X11InsertionPlatform> insertion_;
    std::unique_ptr<GtkHudPlatform> hud_platform_;
    std::unique_ptr<CuePlayer> cues_;
    std::unique_ptr<X11WindowList> window_list_;
    std::unique_ptr<Hud> hud_;
    // Over `insertion_`: the foreground window, the one turn at the
    // clipboard and keys that the inserter and the selection reader share,
    // and the review slot, which inserts through the inserter.
    std::unique_ptr<Foreground> foreground_;
    std::unique_ptr<ClipboardWork> clipboard_work_;
    std::unique_ptr<Inserter> inserter_;
    std::unique_ptr<SelectedTextReader> selection_reader_;
    std::unique_ptr<ReviewSlot> review_;
    std::unique_ptr<HistoryRecorder> history_recorder_;
    // Which keys the X server reports held, for the controller; when the
    // server cannot be asked, every key counts as up.
    std::unique_ptr<X11PhysicalKeys> physical_keys_;
    NoPhysicalKeys no_physical_keys_;
    AccountServices account_services_{account_};
    // What the controller and the processing runs reach; built once the
    // pipeline's parts exist.
    std::unique_ptr<DictationContext> context_;
};

}  // namespace vornask
