#pragma once
// Bodies of the history commands.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> list_history_command(AppHandle& app, ArgList& args);
Result<std::string> history_stats_command(AppHandle& app, ArgList& args);
Result<std::string> delete_history_command(AppHandle& app, ArgList& args);
Result<std::string> clear_history_command(AppHandle& app, ArgList& args);

}  // namespace vornask
