/*
 * Declares the account commands and the argument structs four of them take. The fields() list of a
 * struct tells read_args which key fills which member; the command then receives the filled struct
 * by value. The other commands need nothing but the context. Each answers with JSON text or an
 * error.
 */
#pragma once
// Bodies of the account commands: each hands its texts to the account
// client unchanged.
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct AccountSendCodeArgs {
    std::string email;
    std::string purpose;
    // A member added above must be listed here too, since read_args compares the two counts when
    // compiling.
    static constexpr auto fields() {
        return std::tuple{arg_field("email", &AccountSendCodeArgs::email),
                          arg_field("purpose", &AccountSendCodeArgs::purpose)};
    }
};

struct AccountRegisterArgs {
    std::string email;
    std::string password;
    std::string code;
    // The order decides which error is reported: when password and code are both missing, the text
    // names password, because reading stops at the first failure.
    static constexpr auto fields() {
        return std::tuple{arg_field("email", &AccountRegisterArgs::email),
                          arg_field("password", &AccountRegisterArgs::password),
                          arg_field("code", &AccountRegisterArgs::code)};
    }
};

struct AccountLoginArgs {
    std::string email;
    std::string password;
    static constexpr auto fields() {
        return std::tuple{arg_field("email", &AccountLoginArgs::email),
                          arg_field("password", &AccountLoginArgs::password)};
    }
};

// Read as email, code, password.
struct AccountResetPasswordArgs {
    std::string email;
    std::string code;
    std::string password;
    // With code and password both missing, this order reports code first.
    static constexpr auto fields() {
        return std::tuple{arg_field("email", &AccountResetPasswordArgs::email),
                          arg_field("code", &AccountResetPasswordArgs::code),
                          arg_field("password", &AccountResetPasswordArgs::password)};
    }
};

Result<std::string> account_status_command(const CommandContext& ctx);
Result<std::string> account_rules_command(const CommandContext& ctx);
Result<std::string> account_send_code_command(const CommandContext& ctx, AccountSendCodeArgs args);
Result<std::string> account_register_command(const CommandContext& ctx, AccountRegisterArgs args);
Result<std::string> account_login_command(const CommandContext& ctx, AccountLoginArgs args);
Result<std::string> account_reset_password_command(const CommandContext& ctx, AccountResetPasswordArgs args);
// Answers JSON null whether or not anyone was logged in.
Result<std::string> account_logout_command(const CommandContext& ctx);
Result<std::string> account_overview_command(const CommandContext& ctx);

}  // namespace vornask
