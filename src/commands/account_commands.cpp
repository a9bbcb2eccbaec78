/*
 * Runs the account commands: each calls one method of the account client held by the app and turns
 * the outcome into the JSON text the command answers with. Replies that may fail pass through two
 * small helpers, which serialise a success and return a failure unchanged.
 */
#include "commands/account_commands.h"

#include "account/account.h"
#include "commands/dispatcher.h"

namespace vornask {

namespace {

// TRY unwraps the status or returns its error at once, so the JSON is built from a successful
// status alone.
Result<std::string> status_answer(Result<AccountStatus> status) {
    return compact_json(account_status_json(TRY(std::move(status))));
}

Result<std::string> reply_answer(Result<nlohmann::ordered_json> reply) {
    return compact_json(TRY(std::move(reply)));
}

}  // namespace

Result<std::string> account_status_command(const CommandContext& ctx) {
    return compact_json(account_status_json(ctx.app.account().build_account_status()));
}

Result<std::string> account_rules_command(const CommandContext& ctx) {
    return reply_answer(ctx.app.account().fetch_server_config());
}

Result<std::string> account_send_code_command(const CommandContext& ctx, AccountSendCodeArgs args) {
    auto cooldown = TRY(ctx.app.account().send_verification_code(args.email, args.purpose));
    // The decimal text of a number is already valid JSON: a cooldown of 60 answers 60, without
    // quotes.
    return std::to_string(cooldown);
}

Result<std::string> account_register_command(const CommandContext& ctx, AccountRegisterArgs args) {
    return status_answer(ctx.app.account().register_account(args.email, args.password, args.code));
}

Result<std::string> account_login_command(const CommandContext& ctx, AccountLoginArgs args) {
    return status_answer(ctx.app.account().log_in(args.email, args.password));
}

Result<std::string> account_reset_password_command(const CommandContext& ctx, AccountResetPasswordArgs args) {
    // The code comes before the password here, the reverse of registering; both are strings, so
    // the compiler would not notice a swap.
    return status_answer(ctx.app.account().reset_password(args.email, args.code, args.password));
}

Result<std::string> account_logout_command(const CommandContext& ctx) {
    ctx.app.account().log_out();
    return std::string("null");
}

Result<std::string> account_overview_command(const CommandContext& ctx) {
    return reply_answer(ctx.app.account().fetch_account_overview());
}

}  // namespace vornask
