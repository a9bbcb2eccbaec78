#pragma once
// Timers the test turns by hand: work waits until fire() reaches it.
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/timers.h"

namespace vornask {

class ManualTimers final : public Timers {
public:
    void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        started_.push_back({delay, std::move(work)});
    }

    std::vector<std::chrono::milliseconds> delays() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& t : started_) delays.push_back(t.delay);
        return delays;
    }

    // Runs every piece of work started so far, as though its time had come.
    void fire() {
        std::vector<Started> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(started_);
        }
        for (auto& t : due) t.work();
    }

private:
    struct Started {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    std::mutex mutex_;
    std::vector<Started> started_;
};

}  // namespace vornask
