#pragma once
// A multi-producer, single-consumer channel. Senders are reference-counted:
// when the last one is gone the receiver sees the channel closed once it has
// drained it. Dropping the receiver makes every later send fail.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vornask {

enum class RecvStatus { ok, timeout, closed };

template <class T>
struct Received {
    RecvStatus status;
    std::optional<T> value;
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class WeakSender;

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the value is dropped then.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    void reset() { release(); }

private:
    friend class WeakSender<T>;
    struct Joining {};
    // Another sender of a channel that still has one.
    Sender(Joining, std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A handle that does not keep the channel open: its holder can still make a
// sender while some other sender lives, so a consumer that also sends to
// itself sees the channel close once everybody else is gone.
template <class T>
class WeakSender {
public:
    explicit WeakSender(const Sender<T>& sender) : state_(sender.state_) {}

    // A new sender, or nullopt once every sender is gone (a closed channel
    // stays closed).
    std::optional<Sender<T>> lock() const {
        if (!state_) return std::nullopt;
        {
            std::lock_guard guard(state_->mutex);
            if (state_->senders == 0) return std::nullopt;
            ++state_->senders;
        }
        return Sender<T>(typename Sender<T>::Joining{}, state_);
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for a value; nullopt once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    template <class Clock, class Duration>
    Received<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(state_->mutex);
        bool ready = state_->ready.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) return {RecvStatus::timeout, std::nullopt};
        auto value = pop(lock);
        return {value ? RecvStatus::ok : RecvStatus::closed, std::move(value)};
    }

    template <class Rep, class Period>
    Received<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    Received<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty())
            return {state_->senders == 0 ? RecvStatus::closed : RecvStatus::timeout, std::nullopt};
        return {RecvStatus::ok, pop(lock)};
    }

private:
    // Moves the front straight into the answer, once. Through a local T the
    // optimiser lost track of an empty optional T (a channel of optionals)
    // and took its move for a read of the storage it never set.
    // GCC 12 still reports it for a channel of optional vectors once inlined
    // into a caller at -O2 (-Wmaybe-uninitialized, its known false positive
    // for moves out of nested optionals), so it is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::optional<T> pop(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::in_place, std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vornask
