#pragma once
// Bodies of the commands that drive the application itself.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> quit_app_command(AppHandle& app, ArgList& args);
Result<std::string> main_ready_command(AppHandle& app, ArgList& args);
Result<std::string> get_logs_command(AppHandle& app, ArgList& args);
Result<std::string> start_hotkey_capture_command(AppHandle& app, ArgList& args);
Result<std::string> stop_hotkey_capture_command(AppHandle& app, ArgList& args);
// args: pressed. Rejects when the controller is gone: no "button-finished"
// would ever answer the page.
Result<std::string> record_button_command(AppHandle& app, ArgList& args);

}  // namespace vornask
