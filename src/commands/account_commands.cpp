#include "commands/account_commands.h"

#include "account/account.h"
#include "commands/dispatcher.h"

namespace vornask {

namespace {

Result<std::string> status_answer(Result<AccountStatus> status) {
    if (!status) return fail(status.error());
    return compact_json(account_status_json(*status));
}

Result<std::string> reply_answer(Result<nlohmann::ordered_json> reply) {
    if (!reply) return fail(reply.error());
    return compact_json(*reply);
}

}  // namespace

Result<std::string> account_status_command(AppHandle& app, ArgList&) {
    return compact_json(account_status_json(app.account().build_account_status()));
}

Result<std::string> account_rules_command(AppHandle& app, ArgList&) {
    return reply_answer(app.account().fetch_server_config());
}

Result<std::string> account_send_code_command(AppHandle& app, ArgList& args) {
    auto cooldown = TRY(app.account().send_verification_code(args.text(0), args.text(1)));
    return std::to_string(cooldown);
}

Result<std::string> account_register_command(AppHandle& app, ArgList& args) {
    return status_answer(app.account().register_account(args.text(0), args.text(1), args.text(2)));
}

Result<std::string> account_login_command(AppHandle& app, ArgList& args) {
    return status_answer(app.account().log_in(args.text(0), args.text(1)));
}

Result<std::string> account_reset_password_command(AppHandle& app, ArgList& args) {
    // Read as email, code, password.
    return status_answer(app.account().reset_password(args.text(0), args.text(1), args.text(2)));
}

Result<std::string> account_logout_command(AppHandle& app, ArgList&) {
    app.account().log_out();
    return std::string("null");
}

Result<std::string> account_overview_command(AppHandle& app, ArgList&) {
    return reply_answer(app.account().fetch_account_overview());
}

}  // namespace vornask
