#include "app/app.h"

#include <memory>

#include "account/account.h"
#include "app/assets.h"
#include "app/embedded_pages.h"
#include "app/startup.h"
#include "app/tray_actions.h"
#include "core/background_jobs.h"
#include "core/log.h"
#include "core/thread.h"
#include "dictation/controller_loop.h"
#include "hotkey/capture_events.h"
#include "platform/pulse/sound_module.h"
#include "platform/x11/hooks/x11_keyboard_hook.h"
#include "platform/x11/hooks/x11_physical_keys.h"
#include "settings/settings.h"

namespace vornask {

namespace {

// Beyond the pastes' restore delays, for the restores themselves and what
// the program's other jobs still do.
constexpr std::chrono::milliseconds kQuitJobsMargin{1000};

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

}  // namespace

App::App()
    : desktop_(ui_, embedded_page_file,
               [this](Invocation invocation) {
                   std::string command = invocation.command;
                   Responder respond = invocation.respond;
                   if (!dispatcher_.handle_invoke(std::move(invocation)))
                       respond(CommandAnswer::reject(unknown_command_text(command)));
               }),
      dispatcher_(pool_) {
    desktop_.set_default_icon(app_icon_png());
}

void App::quit_on_signals() {
    quit_signals_.emplace([this](std::string_view signal_name) {
        signal_quit(*this, signal_name, [this] { start_quit_fallback(*this, ui_, timers_); });
    });
}

void App::request_exit(int code) {
    if (exiting_.exchange(true)) return;
    // A paste under way puts the user's clipboard back after its restore
    // delay; what is handed over before then is the dictated text. A run
    // whose text is in lets the hotkey go during that wait, so a second
    // run's paste may be waiting for its turn behind it.
    const std::chrono::milliseconds delay = state_ ? restore_delay(state_->settings_copy().insert)
                                                   : std::chrono::milliseconds(0);
    const auto bound = std::chrono::steady_clock::now() + kQuitJobsMargin + 2 * delay;
    close_dictation();
    auto finish = [this, code] {
        hand_over_clipboard();
        exit_process(code);
    };
    // Waited for off the UI thread: the windows, and jobs that post to
    // them, go on meanwhile.
    auto waiting = spawn_thread("quit", [this, bound, finish] {
        (void)program_jobs().wait_until(bound);
        ui_.post(finish);
    });
    if (waiting)
        waiting->detach();
    else
        ui_.post(finish);
}

void App::close_dictation() {
    if (!state_) return;
    auto held = std::make_shared<BackgroundJobs::Job>(program_jobs().enter());
    (void)state_->controller_tx.send({ControllerEvent::Quit{std::move(held)}});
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
    std::future<Result<StoredData>> stored = start_reading_stored_data();
    // A hidden start (at login) sets up its hotkey first instead, and loads
    // no page for the main window until it is first shown, so a hotkey held
    // while the program starts records without waiting for the web engine.
    if (!hidden) TRY(open_main_page());
    TRY(open_sound());
    StoredData data = TRY(stored.get());
    open_account(data);
    apply_stored_hotkeys(data.settings.hotkeys);
    build_state(std::move(data));
    start_keyboard_hook();
    TRY(open_dictation());
    // The pages' commands run from here on. A main page opened above may have
    // asked already: its commands wait in the main loop, which runs once
    // setup is done. The floating windows' pages load after this.
    dispatcher_.register_commands({*this, *state_, *context_});
    TRY(start_controller());
    TRY(open_tray());
    show_first_window(hidden);
    return {};
}

Result<void> App::open_main_page() {
    // Its web process starts at once. That process waits on this thread's
    // main loop at times while its page starts, so what follows holds the
    // page back where it outlasts the process's own start-up work.
    desktop_.want_main_page();
    return desktop_.open_pages();
}

Result<void> App::open_sound() {
    // The microphones, for the device commands and for recording, and the cues.
    auto sound = TRY(open_sound_module());
    audio_ = std::move(sound.audio);
    cues_ = std::move(sound.cues);
    return {};
}

void App::open_account(StoredData& data) {
    // The account announces its changes on the desktop it was built with.
    account_.set_account_file(data.dir / "account.json", std::move(data.session));
    // What the server offers, asked now and kept up to date.
    account_.start_service_info_loop();
}

void App::apply_stored_hotkeys(const HotkeySettings& stored) {
    if (auto applied = apply_hotkeys(hotkeys_, stored.dictation, stored.command, stored.esc_cancel); !applied)
        log_error("快捷键无效，请到设置里修改：" + applied.error());
    // The start-up line: which hotkeys are in force.
    log_info(startup_line(stored));
}

void App::build_state(StoredData data) {
    auto [tx, rx] = make_channel<ControllerEvent>();
    state_ = std::make_unique<AppState>(tx, data.dir / "settings.json", data.dir, std::move(data.settings),
                                        std::move(data.history));
    // Events wait in the inbox until the controller thread takes it.
    controller_rx_.emplace(std::move(rx));
    controller_first_tx_.emplace(std::move(tx));
}

void App::start_keyboard_hook() {
    // The hook's decisions: capture reports go to the main window, the
    // rest to the controller's inbox.
    hotkeys_.lock()->sink = [this, tx = *controller_first_tx_](HookCode code) {
        if (route_capture_code(code, desktop_)) return;
        tx.send({ControllerEvent::KeyEvent{clock_.now(), code}});
    };
    // Without a usable X display it logs why and ends; the program then runs
    // without global hotkeys.
    if (auto hooks = spawn_thread("keyboard-hook", [this] {
            run_hotkey_hooks(hotkeys_, injected_keys_, [this] { return clock_.now(); });
        }))
        hooks->detach();
    else
        log_error("无法监听全局快捷键：" + hooks.error());
}

Result<void> App::open_dictation() {
    // The floating windows: the HUD and the review window.
    TRY(desktop_.create_hud_window());
    TRY(desktop_.create_review_window());
    // Without insertion a recording could reach no program, no HUD and no
    // history: every one would vanish unseen, so start-up ends here instead.
    auto insertion = X11InsertionPlatform::open(nullptr, &injected_keys_);
    if (!insertion) return fail("无法向其他程序输入文字：" + insertion.error());
    insertion_ = std::move(*insertion);
    hud_platform_ = std::make_unique<GtkHudPlatform>(ui_, desktop_, insertion_->windows());
    window_list_ = std::make_unique<X11WindowList>(insertion_->windows());
    hud_ = std::make_unique<Hud>(desktop_, *hud_platform_, timers_);
    foreground_ = std::make_unique<Foreground>(*insertion_);
    clipboard_work_ = std::make_unique<ClipboardWork>(*insertion_, clock_);
    inserter_ = std::make_unique<Inserter>(*clipboard_work_, *foreground_, *hud_, *cues_);
    selection_reader_ = std::make_unique<SelectedTextReader>(*clipboard_work_, *foreground_);
    review_ = std::make_unique<ReviewSlot>(*inserter_, *foreground_, *hud_, clock_);
    history_recorder_ = std::make_unique<HistoryRecorder>(state_->history_db, *state_, desktop_);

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
        .clock = clock_,
        .hud = *hud_,
        .foreground = *foreground_,
        .inserter = *inserter_,
        .selection = *selection_reader_,
        .review = *review_,
        .processes = *insertion_,
        .cues = *cues_,
        .windows = *window_list_,
        .hotkeys = hotkeys_,
        .keys = keys,
        .audio = *audio_,
        .review_window = desktop_.native_window("review"),
    });
    return {};
}

Result<void> App::start_controller() {
    // From here on the inbox is read.
    auto controller = start_controller_thread(*context_, make_processing_launcher(*context_),
                                              std::move(*controller_first_tx_), std::move(*controller_rx_));
    if (!controller) return fail("spawn controller thread");
    controller->detach();
    controller_first_tx_.reset();
    controller_rx_.reset();
    return {};
}

Result<void> App::open_tray() {
    tray_.emplace(TrayItems{
        .show = [this] { show_main_window(); },
        .pause = [this, controller = state_->controller_tx](bool ticked) {
            tray_pause(*this, controller, ticked);
        },
        .quit = [this] { tray_quit(*this, [this] { start_quit_fallback(*this, ui_, timers_); }); },
    });
    return tray_->build(app_icon_png());
}

void App::show_first_window(bool hidden) {
    if (!hidden) start_show_main_fallback(*this, ui_, timers_);
    // Nobody waits for the main page of a hidden start.
    else desktop_.load_floating_pages();
}

void App::serve_launches(SingleInstance& guard) {
    // The second launch's arguments and folder are of no interest.
    guard.serve(nullptr, [this] { show_main_window(); });
}

}  // namespace vornask
