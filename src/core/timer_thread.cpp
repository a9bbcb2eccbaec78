#include "core/timer_thread.h"

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

TimerThread::TimerThread() {
    // Without its thread nothing timed ever runs: a HUD stays up until the
    // next state replaces it and a fallback never comes, which is better
    // than no program.
    if (auto started = spawn_thread("timers", [this] { loop(); }))
        thread_ = std::move(*started);
    else
        log_error(started.error());
}

TimerThread::~TimerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TimerThread::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        due_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    wake_.notify_all();
}

void TimerThread::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = due_.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            wake_.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> work = std::move(first->second);
        due_.erase(first);
        lock.unlock();
        // One failing piece of work must not end the others.
        run_guarded("timers", work);
        lock.lock();
    }
}

}  // namespace vornask
