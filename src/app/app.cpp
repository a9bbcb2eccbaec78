#include "app/app.h"

#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

#include "account/account.h"
#include "app/assets.h"
#include "app/embedded_pages.h"
#include "app/startup.h"
#include "app/tray_actions.h"
#include "core/log.h"
#include "core/thread.h"
#include "dictation/controller_loop.h"
#include "history/history_db.h"
#include "hotkey/capture_events.h"
#include "platform/pulse/sound_module.h"
#include "platform/x11/hooks/x11_keyboard_hook.h"
#include "platform/x11/hooks/x11_physical_keys.h"
#include "settings/account_file.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "settings/session.h"
#include "settings/settings_store.h"

namespace vornask {

namespace {

// An exception that escapes everything still leaves its line in the log.
[[noreturn]] void log_terminate() {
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
    std::abort();
}

// What the program keeps on disk, as start-up reads it.
struct StoredData {
    std::filesystem::path dir;
    Settings settings;
    HistoryDb history;
    Session session;
};

Result<StoredData> read_stored_data() {
    // The data folder.
    auto dir = TRY(ensure_data_dir());
    // The settings, repaired when they must be; always usable.
    Settings settings = load_settings_file(dir / "settings.json");
    // The history, in memory when the file cannot be used.
    HistoryDb history = open_history_at_startup((dir / "history.db").string());
    // The login kept from an earlier run, if any.
    Session session = read_session_file(dir / "account.json");
    return StoredData{std::move(dir), std::move(settings), std::move(history), std::move(session)};
}

}  // namespace

App::App()
    : desktop_(ui_, embedded_page_file,
               [this](Invocation invocation) {
                   std::string command = invocation.command;
                   Responder respond = invocation.respond;
                   if (!dispatcher_.handle_invoke(std::move(invocation)))
                       respond(CommandAnswer::reject(unknown_command_text(command)));
               }),
      dispatcher_(pool_),
      tray_(TrayItems{
          .show = [this] { show_main_window(); },
          // The tray is built once the state is.
          .pause = [this](bool ticked) { tray_pause(*this, state_->controller_tx, ticked); },
          .quit = [this] { tray_quit(*this, [this] { start_quit_fallback(*this, ui_, timers_); }); },
      }) {
    desktop_.set_default_icon(app_icon_png());
}

void App::quit_on_signals() {
    quit_signals_.emplace([this](std::string_view signal_name) {
        signal_quit(*this, signal_name, [this] { start_quit_fallback(*this, ui_, timers_); });
    });
}

void App::request_exit(int code) {
    ui_.post([this, code] {
        hand_over_clipboard();
        exit_process(code);
    });
}

void App::hand_over_clipboard() {
    // What we serve on the clipboard (the user's contents put back after a
    // paste, or a result left there) would vanish with this process.
    if (!insertion_) return;
    switch (insertion_->hand_over_clipboard(kClipboardHandOverWait)) {
    case ClipboardHandOver::taken:
        log_info("剪贴板里的内容已交给剪贴板管理器保存");
        break;
    case ClipboardHandOver::no_manager:
        log_info("没有剪贴板管理器在运行，退出后剪贴板里的内容随之清空");
        break;
    case ClipboardHandOver::refused:
    case ClipboardHandOver::not_asked:
        log_warn("剪贴板管理器没有接收剪贴板里的内容，退出后剪贴板里的内容随之清空");
        break;
    case ClipboardHandOver::manager_silent:
        log_warn("剪贴板管理器没有回应，不知道它有没有保存剪贴板里的内容");
        break;
    case ClipboardHandOver::nothing_held:
        break;
    }
}

Result<void> App::setup(bool hidden) {
    // Uncaught exceptions are logged before the process goes.
    std::set_terminate(log_terminate);

    // The files on disk are read on a thread of their own meanwhile.
    auto reading = std::make_shared<std::packaged_task<Result<StoredData>()>>(read_stored_data);
    auto read = reading->get_future();
    if (!start_detached_thread("stored-data", [reading] { (*reading)(); })) (*reading)();

    // A start that shows the main window opens its page first, so its web
    // process starts at once. That process waits on this thread's main loop
    // at times while its page starts, so what follows holds the page back
    // where it outlasts the process's own start-up work. The page's commands
    // are answered once this is done, from the main loop. A hidden start (at
    // login) instead sets up its hotkey first and loads no page for the main
    // window until it is first shown, so a hotkey held while the program
    // starts records without waiting for the web engine.
    if (!hidden) {
        desktop_.want_main_page();
        if (auto pages = desktop_.open_pages(); !pages) return fail(pages.error());
    }

    // The microphones, for the device commands now and for recording later,
    // and the cues.
    auto sound = open_sound_module();
    if (!sound) return fail(sound.error());
    audio_ = std::move(sound->audio);
    cues_ = std::move(sound->cues);

    auto stored = read.get();
    if (!stored) return fail(stored.error());
    const auto& data_dir = stored->dir;
    const auto settings_path = data_dir / "settings.json";
    Settings settings = std::move(stored->settings);
    HistoryDb history = std::move(stored->history);

    // The account announces its changes on the desktop it was built with.
    account_.set_account_file(data_dir / "account.json", std::move(stored->session));

    // What the server offers, asked now and kept up to date.
    account_.start_service_info_loop();

    // The hotkeys as stored.
    if (auto applied = apply_hotkeys(hotkeys_, settings.hotkeys.dictation, settings.hotkeys.command,
                                     settings.hotkeys.esc_cancel);
        !applied)
        log_error("快捷键无效，请到设置里修改：" + applied.error());

    // The start-up line: which hotkeys are in force.
    log_info(startup_line(settings.hotkeys));

    // The controller inbox and the shared state.
    auto [tx, rx] = make_channel<ControllerEvent>();
    state_ = std::make_unique<AppState>(tx, settings_path, data_dir, std::move(settings),
                                        std::move(history));
    controller_rx_.emplace(std::move(rx));
    controller_first_tx_.emplace(std::move(tx));

    // The hook's decisions: capture reports go to the main window, the
    // rest to the controller's inbox.
    hotkeys_.lock()->sink = [this, tx = *controller_first_tx_](HookCode code) {
        if (route_capture_code(code, desktop_)) return;
        tx.send({ControllerEvent::KeyEvent{HookClock::now(), code}});
    };

    // The keyboard hook. Without a usable X display it logs why and ends; the program then
    // runs without global hotkeys.
    if (auto hooks = spawn_thread("keyboard-hook", [this] { run_hotkey_hooks(hotkeys_, injected_keys_); }))
        hooks->detach();
    else
        log_error("无法监听全局快捷键：" + hooks.error());

    // The floating windows: the HUD and the review window.
    if (auto hud = desktop_.create_hud_window(); !hud) return fail(hud.error());
    if (auto review = desktop_.create_review_window(); !review) return fail(review.error());

    // Without them a recording could reach no program, no HUD and no
    // history: every one would vanish unseen, so start-up ends here instead.
    if (auto opened = open_dictation(); !opened) return fail("无法向其他程序输入文字：" + opened.error());

    // A hotkey held long without news is given up only when the server no
    // longer reports it held; without this, such a hold counts as released.
    if (auto keys = X11PhysicalKeys::open()) physical_keys_ = std::move(*keys);
    else log_warn("无法查询按键是否按着：" + keys.error());
    const PhysicalKeys& keys = physical_keys_ ? static_cast<const PhysicalKeys&>(*physical_keys_)
                                              : no_physical_keys_;
    context_ = std::make_unique<DictationContext>(DictationContext{
        .settings = *state_,
        .login = account_services_,
        .remote = account_services_,
        .history = *history_recorder_,
        .events = desktop_,
        .clock = system_clock(),
        .hud = *hud_,
        .insertion = *text_insertion_,
        .platform = *insertion_,
        .cues = *cues_,
        .windows = *window_list_,
        .hotkeys = hotkeys_,
        .keys = keys,
        .audio = *audio_,
        .review_window = desktop_.native_window("review"),
    });
    // The pages' commands run from here on; any that came before are
    // answered from the main loop, which runs once this is done.
    dispatcher_.register_commands({*this, *state_, *context_});

    // The controller; from here on the inbox is read.
    auto controller = start_controller_thread(*context_, make_processing_launcher(*context_),
                                              std::move(*controller_first_tx_), std::move(*controller_rx_));
    if (!controller) return fail("spawn controller thread");
    controller->detach();
    controller_first_tx_.reset();
    controller_rx_.reset();

    // The tray icon and its menu.
    if (auto tray = tray_.build(app_icon_png()); !tray) return fail(tray.error());

    // The main window, unless started hidden.
    if (!hidden) start_show_main_fallback(*this, ui_, timers_);
    // Nobody waits for the main page of a hidden start.
    else desktop_.load_floating_pages();
    return {};
}

Result<void> App::open_dictation() {
    auto insertion = X11InsertionPlatform::open(nullptr, &injected_keys_);
    if (!insertion) return fail(insertion.error());
    insertion_ = std::move(*insertion);
    hud_platform_ = std::make_unique<GtkHudPlatform>(ui_, desktop_, insertion_->windows());
    window_list_ = std::make_unique<X11WindowList>(insertion_->windows());
    hud_ = std::make_unique<Hud>(desktop_, *hud_platform_, timers_);
    text_insertion_ = std::make_unique<Insertion>(*insertion_, system_clock(), *hud_, *cues_);
    history_recorder_ = std::make_unique<HistoryRecorder>(state_->history_db, *state_, desktop_);
    return {};
}

void App::serve_launches(SingleInstance& guard) {
    // The second launch's arguments and folder are of no interest.
    guard.serve(nullptr, [this] { show_main_window(); });
}

}  // namespace vornask
