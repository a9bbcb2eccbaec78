/*
 * Bridges the page's account commands to the account client, turning each outcome into JSON.
 * Commands that end in a new account status share one converter; the others wrap their value here
 * or pass on what the client returns. No state is kept here.
 */
#include "account/account_commands.h"

#include "account/account.h"

namespace vornask {

namespace {

// The error is tested first because `*result` is only valid on success. It is wrapped anew since
// the two Result types carry different values.
Result<nlohmann::ordered_json> status_of(const Result<AccountStatus>& result) {
    if (!result) return fail(result.error());
    return account_status_json(*result);
}

}  // namespace

nlohmann::ordered_json account_status_command() { return account_status_json(build_account_status()); }

Result<nlohmann::ordered_json> account_rules_command() { return fetch_server_config(); }

Result<nlohmann::ordered_json> account_send_code_command(const std::string& email,
                                                         const std::string& purpose) {
    auto cooldown = send_verification_code(email, purpose);
    if (!cooldown) return fail(cooldown.error());
    return nlohmann::ordered_json(*cooldown);
}

Result<nlohmann::ordered_json> account_register_command(const std::string& email,
                                                        const std::string& password,
                                                        const std::string& code) {
    return status_of(register_account(email, password, code));
}

Result<nlohmann::ordered_json> account_login_command(const std::string& email,
                                                     const std::string& password) {
    return status_of(log_in(email, password));
}

// Takes the code before the password, the reverse of registering. All three are strings, so
// swapped arguments would still compile.
Result<nlohmann::ordered_json> account_reset_password_command(const std::string& email,
                                                              const std::string& code,
                                                              const std::string& password) {
    return status_of(reset_password(email, code, password));
}

Result<nlohmann::ordered_json> account_logout_command() {
    log_out();
    // JSON null is still a success value; an exception from log_out() leaves before this line.
    return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> account_overview_command() { return fetch_account_overview(); }

}  // namespace vornask
