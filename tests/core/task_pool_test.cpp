/*
 * Judges the pool by what its jobs report through promises: blocking jobs overlap, a single worker
 * still gets through everything handed over, and the BackgroundJobs given to a pool covers queued
 * work too. Ids are expected to follow the order of the spawn calls, from 1.
 */
#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace vornask {
namespace {

TEST(TaskPool, RunsBlockingJobsSideBySide) {
    // The first job can only finish once the second has run: with one
    // worker at a time this would never end.
    TaskPool pool;
    std::promise<void> second_ran;
    auto second_ran_future = second_ran.get_future().share();
    std::promise<std::uint64_t> first_done, second_done;
    pool.spawn([&](std::uint64_t id) {
        second_ran_future.wait();
        first_done.set_value(id);
    });
    pool.spawn([&](std::uint64_t id) {
        second_ran.set_value();
        second_done.set_value(id);
    });
    // A promise keeps its value, so taking the futures after the jobs may already have finished
    // loses nothing.
    auto first = first_done.get_future();
    auto second = second_done.get_future();
    ASSERT_EQ(first.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(first.get(), 1u);
    EXPECT_EQ(second.get(), 2u);
}

TEST(TaskPool, ABoundedPoolQueuesWhatItCannotStart) {
    TaskPool pool(1);
    std::vector<std::promise<std::uint64_t>> done(5);
    // The vector has its full size before the loop, so the captured references stay valid. The
    // fifth job, done[4], must report id 5.
    for (auto& d : done) pool.spawn([&d](std::uint64_t id) { d.set_value(id); });
    for (std::size_t i = 0; i < done.size(); ++i) {
        auto f = done[i].get_future();
        ASSERT_EQ(f.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        EXPECT_EQ(f.get(), i + 1);
    }
}

TEST(TaskPool, AJobCountsAmongTheBackgroundJobsFromItsHandingOverToItsEnd) {
    BackgroundJobs jobs(nullptr);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> queued_ran{false};
    {
        // One worker: the second job waits in the queue behind the first.
        TaskPool pool(1, std::chrono::seconds(10), jobs);
        pool.spawn([released](std::uint64_t) { released.wait(); });
        pool.spawn([&](std::uint64_t) { queued_ran = true; });
        // A deadline already past turns the wait into a poll.
        EXPECT_FALSE(jobs.wait_until(std::chrono::steady_clock::now() - std::chrono::milliseconds(1)));
        release.set_value();
        // The queued job counts until its end, so success here means the flag is already set.
        ASSERT_TRUE(jobs.wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
        EXPECT_TRUE(queued_ran);
    }
}

}  // namespace
}  // namespace vornask
