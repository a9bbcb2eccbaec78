#pragma once
// One running copy per user: a lock file and a Unix socket in the user's
// runtime folder. A second launch finds the lock taken, asks the running copy
// through the socket to bring its main window forward, and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

typedef struct _GMainContext GMainContext;

namespace vornask {

class SingleInstance {
public:
    enum class Role { primary, secondary };

    // Takes the lock under `dir` for `app_id`. As the primary, listens on the
    // socket; as a secondary, has already delivered its request (or given up
    // after a few seconds when the first copy never answered).
    static Result<SingleInstance> acquire(const std::string& dir, const std::string& app_id);

    // How long the primary waits for a caller to speak before it takes the
    // call as a request anyway.
    static constexpr std::chrono::milliseconds kSilentCallerLimit{500};

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    ~SingleInstance();

    Role role() const { return role_; }
    // The listening socket of the primary; -1 for a secondary.
    int listen_fd() const { return listen_fd_; }
    // The primary's side: from now on answers every caller on `context`'s
    // loop (null: the default context) without ever waiting for one, and
    // runs `on_request` there for each launch by the same user. A caller
    // that stays silent for `silent_limit` counts as a request then.
    void serve(GMainContext* context, std::function<void()> on_request,
               std::chrono::milliseconds silent_limit = kSilentCallerLimit);

private:
    struct Server;
    SingleInstance() = default;
    Role role_ = Role::primary;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::unique_ptr<Server> server_;
};

// $XDG_RUNTIME_DIR, or a private folder of this user under /tmp when it is
// not set (created 0700 and refused when someone else owns it).
Result<std::string> user_runtime_dir();

}  // namespace vornask
