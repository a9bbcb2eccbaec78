#pragma once
// Bodies of the account commands: each hands its texts to the account
// client unchanged.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> account_status_command(AppHandle& app, ArgList& args);
Result<std::string> account_rules_command(AppHandle& app, ArgList& args);
Result<std::string> account_send_code_command(AppHandle& app, ArgList& args);
Result<std::string> account_register_command(AppHandle& app, ArgList& args);
Result<std::string> account_login_command(AppHandle& app, ArgList& args);
Result<std::string> account_reset_password_command(AppHandle& app, ArgList& args);
Result<std::string> account_logout_command(AppHandle& app, ArgList& args);
Result<std::string> account_overview_command(AppHandle& app, ArgList& args);

}  // namespace vornask
