#pragma once
// Bodies of the commands that reach the dictation pipeline: the program's
// own facts, the review panel's answers and the running-program list.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> app_info_command(AppHandle& app, ArgList& args);
// args: the optional review number the answer belongs to.
Result<std::string> review_cancel_command(AppHandle& app, ArgList& args);
// args: the confirmed text, the optional review number.
Result<std::string> review_apply_command(AppHandle& app, ArgList& args);
Result<std::string> list_running_apps_command(AppHandle& app, ArgList& args);

}  // namespace vornask
