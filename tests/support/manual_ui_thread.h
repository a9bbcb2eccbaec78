#pragma once
// A UI thread the test turns by hand: posted work waits until run_posted(),
// timers until fire_timers() reaches them. Nothing runs on its own.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/ui_thread.h"

namespace vornask {

class ManualUiThread final : public UiThread {
public:
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        timers_.push_back({delay, std::move(work)});
    }

    // Runs what was posted, in order, including work posted meanwhile.
    void run_posted() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty()) return;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
        }
    }

    std::vector<std::chrono::milliseconds> timer_delays() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& t : timers_) delays.push_back(t.delay);
        return delays;
    }

    // Runs every timer started so far, as though their time had come.
    void fire_timers() {
        std::vector<Timer> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(timers_);
        }
        for (auto& t : due) t.work();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<Timer> timers_;
};

}  // namespace vornask
