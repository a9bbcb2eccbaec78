#pragma once
// A clock that never sleeps: a sleep moves its time forward and runs, in
// time order, the timers and scripted happenings that fall due on the way.
#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "dictation/clock.h"

namespace vornask {

class FakeClock final : public Clock, public Timers {
public:
    using ms = std::chrono::milliseconds;

    DictationInstant now() override { return now_; }
    void sleep_for(ms duration) override {
        sleeps.push_back(duration);
        advance(duration);
    }
    void run_after(ms delay, std::function<void()> work) override {
        due_.emplace(now_ + delay, std::move(work));
    }

    // Something another program does `delay` from now.
    void after(ms delay, std::function<void()> happening) { run_after(delay, std::move(happening)); }

    // Moves time forward, running what falls due in time order.
    void advance(ms duration) {
        const DictationInstant until = now_ + duration;
        while (!due_.empty() && due_.begin()->first <= until) {
            auto first = due_.begin();
            now_ = std::max(now_, first->first);
            std::function<void()> work = std::move(first->second);
            due_.erase(first);
            work();
        }
        now_ = until;
    }

    ms elapsed() const { return std::chrono::duration_cast<ms>(now_ - start_); }
    std::size_t pending() const { return due_.size(); }

    std::vector<ms> sleeps;

private:
    const DictationInstant start_ = DictationInstant{} + std::chrono::hours(1);
    DictationInstant now_ = start_;
    std::multimap<DictationInstant, std::function<void()>> due_;
};

}  // namespace vornask
