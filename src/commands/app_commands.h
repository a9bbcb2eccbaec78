#pragma once
// Bodies of the commands that drive the application itself.
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct RecordButtonArgs {
    bool pressed = false;
    static constexpr auto fields() { return std::tuple{arg_field("pressed", &RecordButtonArgs::pressed)}; }
};

Result<std::string> quit_app_command(const CommandContext& ctx);
Result<std::string> main_ready_command(const CommandContext& ctx);
Result<std::string> get_logs_command(const CommandContext& ctx);
Result<std::string> start_hotkey_capture_command(const CommandContext& ctx);
Result<std::string> stop_hotkey_capture_command(const CommandContext& ctx);
// Rejects when the controller is gone: no "button-finished" would ever
// answer the page.
Result<std::string> record_button_command(const CommandContext& ctx, RecordButtonArgs args);

}  // namespace vornask
