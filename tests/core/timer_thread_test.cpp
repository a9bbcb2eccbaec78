/*
 * Checks that the timer thread goes by deadline, not by order of adding, and outlives work that
 * throws.
 */
#include "core/timer_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace vornask {
namespace {

using namespace std::chrono_literals;

TEST(TimerThread, RunsWorkInDeadlineOrderAndSurvivesAFailingPiece) {
    TimerThread timers;
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    // Added latest first, so running in order of adding would give 3, 2, 1. The throwing piece is
    // due at once and added before piece 1, so later entries show the thread went on.
    timers.run_after(1000ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(3);
        done.set_value();
    });
    timers.run_after(0ms, [] { throw std::runtime_error("boom"); });
    timers.run_after(500ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
    });
    timers.run_after(0ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    // A guard against a hang, not a measure of speed.
    ASSERT_EQ(done.get_future().wait_for(2min), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TimerThread, DropsWorkNotYetDueWhenDestroyed) {
    bool ran = false;
    {
        // The block ends long before the hour is up.
        TimerThread timers;
        timers.run_after(1h, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vornask
