#pragma once
// The bodies of the account page commands: each runs one operation of the
// account client and gives the JSON the page receives, or the operation's
// message unchanged. All but account_status block on the network.
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vornask {

nlohmann::ordered_json account_status_command();
Result<nlohmann::ordered_json> account_rules_command();
// A bare JSON number: the cooldown in seconds.
Result<nlohmann::ordered_json> account_send_code_command(const std::string& email,
                                                         const std::string& purpose);
Result<nlohmann::ordered_json> account_register_command(const std::string& email,
                                                        const std::string& password,
                                                        const std::string& code);
Result<nlohmann::ordered_json> account_login_command(const std::string& email,
                                                     const std::string& password);
Result<nlohmann::ordered_json> account_reset_password_command(const std::string& email,
                                                              const std::string& code,
                                                              const std::string& password);
// Null. Throws std::runtime_error("failed to spawn thread: …") when the
// background logout request cannot be started (the login is cleared by then).
Result<nlohmann::ordered_json> account_logout_command();
Result<nlohmann::ordered_json> account_overview_command();

}  // namespace vornask
