#include "commands/app_commands.h"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "core/log.h"
#include "commands/app_state.h"
#include "hotkey/hook_engine.h"

namespace vornask {

Result<std::string> quit_app_command(AppHandle& app, ArgList&) {
    // The page has already saved what it had; nothing else is kept at exit.
    app.request_exit(0);
    return std::string("null");
}

Result<std::string> main_ready_command(AppHandle& app, ArgList&) {
    if (app.main_window_pending.exchange(false)) app.show_main_window();
    return std::string("null");
}

Result<std::string> get_logs_command(AppHandle&, ArgList&) {
    nlohmann::json lines = nlohmann::json::array();
    for (auto& line : log_ring_lines()) lines.push_back(std::move(line));
    return compact_json(lines);
}

Result<std::string> start_hotkey_capture_command(AppHandle& app, ArgList&) {
    begin_hotkey_capture(app.hotkeys(), HookClock::now());
    return std::string("null");
}

Result<std::string> stop_hotkey_capture_command(AppHandle& app, ArgList&) {
    end_hotkey_capture(app.hotkeys());
    return std::string("null");
}

Result<std::string> record_button_command(AppHandle& app, ArgList& args) {
    AppState* state = app.state();
    if (!state || !state->controller_tx.send({ControllerEvent::RecordButton{args.boolean(0)}}))
        return fail("录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试");
    return std::string("null");
}

}  // namespace vornask
