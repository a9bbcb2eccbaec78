#pragma once
// The login as account.json stores it. All three texts empty means logged out.
#include <string>

namespace vornask {

struct Session {
    std::string server;
    std::string email;
    std::string token;

    bool operator==(const Session&) const = default;
};

}  // namespace vornask
