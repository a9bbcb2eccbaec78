/*
 * Runs delayed work on one background thread, which sleeps until the earliest queued item is due.
 */
#include "dictation/timer_thread.h"

#include "core/thread.h"

namespace vornask {

TimerThread::TimerThread() : thread_(spawn_thread("timers", [this] { loop(); })) {}

// Work still queued when stopping is dropped; a piece already running is waited for.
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
        due_.emplace(DictationClock::now() + delay, std::move(work));
    }
    // The new item may be due before the one the loop is waiting for, so the loop must look again.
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
        if (DictationClock::now() < first->first) {
            wake_.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> work = std::move(first->second);
        due_.erase(first);
        // Running unlocked lets the work call run_after itself without deadlock.
        lock.unlock();
        // One failing piece of work must not end the others.
        run_guarded("timers", work);
        lock.lock();
    }
}

}  // namespace vornask
