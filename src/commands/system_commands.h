#pragma once
// Bodies of the commands that reach the desktop around the program: its
// sound settings and the start-up entry.
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct SetAutostartArgs {
    bool enabled = false;
    static constexpr auto fields() { return std::tuple{arg_field("enabled", &SetAutostartArgs::enabled)}; }
};

Result<std::string> open_mic_privacy_command(const CommandContext& ctx);
Result<std::string> get_autostart_command(const CommandContext& ctx);
Result<std::string> set_autostart_command(const CommandContext& ctx, SetAutostartArgs args);

}  // namespace vornask
