/*
 * Keeps a mutex-guarded queue of sent key events, oldest first. Noting appends, taking removes one
 * match, and both expire old entries first.
 */
#include "platform/x11/hooks/injected_keys.h"

namespace vornask {

namespace {

constexpr auto kLifetime = std::chrono::seconds(2);

}  // namespace

// The caller must hold mutex_. Stops at the first note still young enough, since later ones were
// appended after it.
void InjectedKeys::drop_old(std::chrono::steady_clock::time_point now) {
    while (!notes_.empty() && now - notes_.front().at > kLifetime) notes_.pop_front();
}

void InjectedKeys::note(int keycode, bool press) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    drop_old(now);
    notes_.push_back({keycode, press, now});
}

bool InjectedKeys::take(int keycode, bool press) {
    std::lock_guard lock(mutex_);
    drop_old(std::chrono::steady_clock::now());
    for (auto it = notes_.begin(); it != notes_.end(); ++it) {
        if (it->keycode == keycode && it->press == press) {
            // One note answers one event, so two identical presses need two takes.
            notes_.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace vornask
