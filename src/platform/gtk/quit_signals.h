#pragma once
// The signals that ask a program to end (kill, systemctl --user stop, a
// session manager, Ctrl+C in a terminal, a closed terminal), taken on the
// UI thread instead of ending the process where it stands.
#include <functional>
#include <memory>
#include <string_view>

namespace vornask {

class QuitSignals {
public:
    // Called on the UI thread with the signal's name ("SIGTERM", "SIGINT",
    // "SIGHUP"), once for each signal received.
    using Handler = std::function<void(std::string_view signal_name)>;

    // From now on SIGTERM, SIGINT and SIGHUP no longer end the process by
    // themselves: each runs `handler` from the default main context's loop.
    // One the process was started with ignored stays ignored. Made on the
    // UI thread.
    explicit QuitSignals(Handler handler);
    // The signals end the process again.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    struct Watch;
    std::unique_ptr<Handler> handler_;
    unsigned sources_[3] = {};
};

}  // namespace vornask
