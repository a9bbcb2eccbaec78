#pragma once
// One running copy per user: a lock file and a Unix socket in the user's
// runtime folder. A second launch finds the lock taken, asks the running copy
// through the socket to bring its main window forward, and ends.
#include <string>

#include "core/result.h"

namespace vornask {

class SingleInstance {
public:
    enum class Role { primary, secondary };

    // Takes the lock under `dir` for `app_id`. As the primary, listens on the
    // socket; as a secondary, has already delivered its request (or given up
    // after a few seconds when the first copy never answered).
    static Result<SingleInstance> acquire(const std::string& dir, const std::string& app_id);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    ~SingleInstance();

    Role role() const { return role_; }
    // The listening socket of the primary, for the caller's event loop; -1
    // for a secondary.
    int listen_fd() const { return listen_fd_; }
    // Call when listen_fd() is readable: answers one caller. True when that
    // caller was another launch of this program by the same user.
    bool accept_request();

private:
    SingleInstance() = default;
    Role role_ = Role::primary;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

// $XDG_RUNTIME_DIR, or a private folder of this user under /tmp when it is
// not set (created 0700 and refused when someone else owns it).
Result<std::string> user_runtime_dir();

}  // namespace vornask
