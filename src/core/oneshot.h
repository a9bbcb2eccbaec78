/*
 * Hands at most one value from one thread to another through a mutex-guarded state that both ends
 * own by shared_ptr. Each end clears its own flag when it goes, so a send can be refused and a
 * wait can end without a value. A successful send also counts as the sender's leaving.
 */
#pragma once
// A one-shot reply. The sender learns whether the receiver still waits, so a
// worker can undo what it did for a caller that gave up (close a microphone
// it opened, for example).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/channel.h"

namespace vornask {

namespace detail {
template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    // The state held until now is dropped first, so a receiver waiting on it wakes and finds the
    // sender gone.
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    ~OneshotSender() { drop(); }

    // Delivers the value. Fails, and hands the value back, when the receiver
    // is gone or a value was already sent.
    std::optional<T> send(T value) {
        if (!state_) return value;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return value;
            state_->value = std::move(value);
            // Cleared along with the value's arrival, so that a second recv, after the value was
            // taken, returns nullopt at once instead of waiting for good.
            state_->sender_alive = false;
        }
        // Notifying comes before the reset: the receiver may already have let go of the state, and
        // this pointer may be all that keeps the condition variable in being.
        state_->ready.notify_all();
        state_.reset();
        return std::nullopt;
    }

    // Also false after a successful send or a move, since the sender then holds no state. A true
    // answer may be outdated once the lock is released; only send settles it.
    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    void drop() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { drop(); }

    // The value, or nullopt when the sender went away without sending.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->value || !state_->sender_alive; });
        return take();
    }

    // A value already there is returned even when the deadline has passed, as the condition is
    // tested before the wait. A timeout changes nothing in the state, so the caller may wait
    // again.
    template <class Clock, class Duration>
    Received<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(state_->mutex);
        if (!state_->ready.wait_until(lock, deadline,
                                      [&] { return state_->value || !state_->sender_alive; }))
            return {RecvStatus::timeout, std::nullopt};
        auto v = take();
        // Braces evaluate from left to right, so the status is read from v before v is moved out.
        return {v ? RecvStatus::ok : RecvStatus::closed, std::move(v)};
    }

    template <class Rep, class Period>
    Received<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

private:
    // Called with the mutex held. Moving from an optional leaves it engaged, so without the reset
    // the next recv would hand out a moved-from value.
    std::optional<T> take() {
        std::optional<T> v = std::move(state_->value);
        state_->value.reset();
        return v;
    }
    // Needs no notify, since the sender never waits. A value sent but not received is destroyed
    // with the state.
    void drop() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace vornask
