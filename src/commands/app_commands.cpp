/*
 * Carries out page commands that act on the running program: exit, first showing of the main
 * window, log lines, hotkey capture and the record button. Commands with no value to return answer
 * with the JSON text null.
 */
#include "commands/app_commands.h"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "core/log.h"
#include "commands/app_state.h"
#include "hotkey/hook_engine.h"

namespace vornask {

Result<std::string> quit_app_command(const CommandContext& ctx) {
    // The page has already saved what it had; nothing else is kept at exit.
    ctx.app.request_exit(0);
    return std::string("null");
}

Result<std::string> main_ready_command(const CommandContext& ctx) {
    // The exchange reads and clears the flag in one step, so a repeated call finds false and
    // leaves the window alone.
    if (ctx.app.main_window_pending.exchange(false)) ctx.app.show_main_window();
    return std::string("null");
}

Result<std::string> get_logs_command(const CommandContext&) {
    // Starting from an explicit array makes an empty log answer [] rather than null.
    nlohmann::json lines = nlohmann::json::array();
    for (auto& line : log_ring_lines()) lines.push_back(std::move(line));
    return compact_json(lines);
}

Result<std::string> start_hotkey_capture_command(const CommandContext& ctx) {
    begin_hotkey_capture(ctx.app.hotkeys(), HookClock::now());
    return std::string("null");
}

Result<std::string> stop_hotkey_capture_command(const CommandContext& ctx) {
    end_hotkey_capture(ctx.app.hotkeys());
    return std::string("null");
}

Result<std::string> record_button_command(const CommandContext& ctx, RecordButtonArgs args) {
    // A successful send means only that the event was handed over, not that recording has started
    // or stopped.
    if (!ctx.state.controller_tx.send({ControllerEvent::RecordButton{args.pressed}}))
        return fail("录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试");
    return std::string("null");
}

}  // namespace vornask
