#pragma once
// One thread that runs delayed work at its time, in deadline order, so that
// timed work needs no sleeping thread each.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/timers.h"

namespace vornask {

class TimerThread final : public Timers {
public:
    TimerThread();
    // Drops work not yet due and joins the thread.
    ~TimerThread() override;
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    using Instant = std::chrono::steady_clock::time_point;

    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Equal deadlines keep the order they were given in.
    std::multimap<Instant, std::function<void()>> due_;  // guarded by mutex_
    bool stopping_ = false;                               // guarded by mutex_
    std::thread thread_;
};

}  // namespace vornask
