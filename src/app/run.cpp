#include "app/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "account/account.h"
#include "app/startup.h"
#include "app/tray_actions.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "core/thread.h"
#include "dictation/app_state.h"
#include "dictation/dictation.h"
#include "dictation/timer_thread.h"
#include "history/history_db.h"
#include "hotkey/capture_events.h"
#include "hotkey/grammar.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/dictation_desktop.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/tray.h"
#include "platform/pulse/pulse_audio_capture.h"
#include "platform/x11/hooks/x11_keyboard_hook.h"
#include "settings/account_file.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace vornask {

namespace {

std::terminate_handler previous_terminate = nullptr;

// An exception that escapes everything still leaves its line in the log.
void log_terminate() {
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log_error(std::string("程序出错：") + e.what());
        } catch (...) {
            log_error("程序出错：unknown exception");
        }
    } else {
        log_error("程序出错：terminate called");
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

// What start-up builds and the process keeps until it ends.
struct Running {
    std::unique_ptr<AppState> state;
    // The controller's end of its inbox; events wait here until the
    // controller thread takes it.
    std::optional<ControllerReceiver> controller_rx;
    std::optional<ControllerSender> controller_first_tx;
};

Result<void> setup_app(GtkDesktop& desktop, Running& running, bool hidden) {
    // 1. Uncaught exceptions are logged before the process goes.
    previous_terminate = std::set_terminate(log_terminate);

    // The microphones, for the device commands now and for recording later.
    desktop.set_audio_backend(make_pulse_audio_backend());

    // 2. The data folder.
    auto data_dir = ensure_data_dir();
    if (!data_dir) return fail(data_dir.error());
    const auto settings_path = *data_dir / "settings.json";

    // 3. The settings, repaired when they must be; always usable.
    Settings settings = load_settings_file(settings_path);

    // 4. The history, in memory when the file cannot be used.
    HistoryDb history = open_history_at_startup((*data_dir / "history.db").string());

    // 5. The handle the account announces its changes through. The program
    // never frees the desktop, so the account gets a non-owning handle.
    set_account_event_sink(std::shared_ptr<EventSink>(&desktop, [](EventSink*) {}));

    // 6. The login kept from an earlier run, if any.
    const auto account_path = *data_dir / "account.json";
    set_account_file(account_path, read_session_file(account_path));

    // 7.
    start_service_info_loop();

    // 8. The hotkeys as stored.
    if (auto applied = apply_hotkeys(settings.hotkeys.dictation, settings.hotkeys.command,
                                     settings.hotkeys.esc_cancel);
        !applied)
        log_error("快捷键无效，请到设置里修改：" + applied.error());

    // 9.
    log_info(startup_line(settings.hotkeys));

    // 10. The controller inbox and the shared state.
    auto [tx, rx] = make_channel<ControllerEvent>();
    running.state = std::make_unique<AppState>(tx, settings_path, *data_dir, std::move(settings),
                                               std::move(history));
    running.controller_rx.emplace(std::move(rx));
    running.controller_first_tx.emplace(std::move(tx));
    desktop.set_state(running.state.get());

    // 11. The hook's decisions: capture reports go to the main window, the
    // rest to the controller's inbox.
    hotkey_state_cell().lock()->sink = [&desktop, tx = *running.controller_first_tx](HookCode code) {
        if (route_capture_code(code, desktop)) return;
        tx.send({ControllerEvent::KeyEvent{HookClock::now(), code}});
    };

    // 12. Without a usable X display it logs why and ends; the program then
    // runs without global hotkeys.
    spawn_thread("keyboard-hook", run_hotkey_hooks).detach();

    // 13-14. The floating windows.
    if (auto hud = desktop.create_hud_window(); !hud) return fail(hud.error());
    if (auto review = desktop.create_review_window(); !review) return fail(review.error());

    // The HUD, the insertion of text and the review slot over the desktop.
    // Without them the program still records, but cannot put text anywhere.
    if (auto opened = DictationDesktop::open(desktop); !opened) {
        log_error("无法向其他程序输入文字：" + opened.error());
    } else {
        auto* parts = opened->release();
        desktop.set_dictation(new Dictation(parts->services(), desktop, system_clock(), *new TimerThread));
    }

    // 15. The "controller" thread comes with the controller; it will take
    // controller_rx and controller_first_tx. Until then nobody reads the
    // inbox, so it is closed: events sent to it are dropped instead of
    // piling up for the life of the process.
    running.controller_rx.reset();

    // 16.
    if (auto tray = build_tray(desktop); !tray) return fail(tray.error());

    // 17.
    if (!hidden) start_show_main_fallback(desktop);
    return {};
}

}  // namespace

int run_desktop(int argc, char** argv) {
    const bool hidden = has_hidden_flag(std::span<const char* const>(argv, argc));

    // One copy per user. Checked before a display is opened: a second launch
    // needs none.
    std::optional<SingleInstance> guard;
    if (auto runtime = user_runtime_dir(); !runtime) {
        log_warn("无法检查是否已有程序在运行：" + runtime.error());
    } else if (auto acquired = SingleInstance::acquire(*runtime, std::string(kAppId)); !acquired) {
        log_warn("无法检查是否已有程序在运行：" + acquired.error());
    } else if (acquired->role() == SingleInstance::Role::secondary) {
        return 0;
    } else {
        guard.emplace(std::move(*acquired));
    }

    g_set_prgname("zorvik");
    g_set_application_name("Vornask");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "error while running Vornask: cannot open the display\n");
        return 1;
    }

    // These live until the process ends; nothing is torn down at exit.
    auto* desktop = new GtkDesktop;
    auto* pool = new TaskPool;
    auto* dispatcher = new Dispatcher(*desktop, *pool);
    auto* running = new Running;
    desktop->set_dispatcher(dispatcher);

    if (auto main_window = desktop->create_main_window(); !main_window) {
        std::fprintf(stderr, "error while running Vornask: %s\n", main_window.error().c_str());
        return 1;
    }
    if (auto setup = setup_app(*desktop, *running, hidden); !setup) {
        log_error("程序出错：" + setup.error());
        exit_process(1);
    }

    if (guard) {
        g_unix_fd_add(
            guard->listen_fd(), G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* pair = static_cast<std::pair<SingleInstance*, GtkDesktop*>*>(data);
                // The second launch's arguments and folder are of no interest.
                if (pair->first->accept_request()) pair->second->show_main_window();
                return G_SOURCE_CONTINUE;
            },
            new std::pair<SingleInstance*, GtkDesktop*>(&*guard, desktop));
    }

    gtk_main();
    exit_process(0);
}

}  // namespace vornask
