#pragma once
// Bodies of the commands that reach the desktop around the program: its
// sound settings and the start-up entry.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> open_mic_privacy_command(AppHandle& app, ArgList& args);
Result<std::string> get_autostart_command(AppHandle& app, ArgList& args);
// args: enabled.
Result<std::string> set_autostart_command(AppHandle& app, ArgList& args);

}  // namespace vornask
