/*
 * Checks how a group of background jobs counts what it runs. A job counts from start() or enter()
 * until it ends or its handle is let go, and it counts in the outer group given to the constructor
 * as well. wait_until() tells whether the group was idle by a deadline, wait() has no bound, and a
 * group's destructor waits for its own jobs. Where a test needs a job to be still running, a
 * promise holds it, so the check does not depend on timing.
 */
#include "core/background_jobs.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "support/log_capture.h"
#include "support/thread_names.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Jobs that run until the test lets them go, then say so.
struct HeldJobs {
    // The tests declare this after the group, so on an early exit it is destroyed first. A promise
    // that goes without a value still makes its future ready, so the jobs end and the group's
    // destructor can finish.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::function<void()> body() {
        // Each body holds its own copy of the shared future, so several jobs can wait for one
        // release.
        return [released = released] { released.wait(); };
    }
};

// A deadline that has passed already: the answer is what runs right now.
bool idle_now(BackgroundJobs& jobs) { return jobs.wait_until(Clock::now() - 1ms); }

TEST(BackgroundJobs, TheBoundedWaitReturnsOnceEveryJobHasEnded) {
    BackgroundJobs jobs(nullptr);
    EXPECT_TRUE(idle_now(jobs));
    HeldJobs held;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(jobs.start("held", held.body()));
    EXPECT_FALSE(idle_now(jobs));
    held.release.set_value();
    EXPECT_TRUE(jobs.wait_until(Clock::now() + 1min));
}

TEST(BackgroundJobs, TheBoundedWaitGivesUpAtTheBound) {
    BackgroundJobs jobs(nullptr);
    HeldJobs held;
    ASSERT_TRUE(jobs.start("held", held.body()));
    const auto bound = Clock::now() + 50ms;
    EXPECT_FALSE(jobs.wait_until(bound));
    EXPECT_GE(Clock::now(), bound);
    // Has to come before wait(), which has no deadline.
    held.release.set_value();
    jobs.wait();
}

TEST(BackgroundJobs, AJobCountsFromItsStartUntilItEndsEvenByAnException) {
    LogCapture log;
    const struct {
        const char* name;
        std::function<void()> body;
    } cases[] = {
        {"returns", [] {}},
        {"throws", [] { throw std::runtime_error("boom"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundJobs jobs(nullptr);
        ASSERT_TRUE(jobs.start("job", c.body));
        EXPECT_TRUE(jobs.wait_until(Clock::now() + 1min));
    }
    // Only the job that throws logs. Its line must be written before the job counts as ended,
    // because it is read as soon as the groups are gone.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] 程序出错：thread 'job': boom"});
}

TEST(BackgroundJobs, AJobRunsOnAThreadOfItsName) {
    BackgroundJobs jobs(nullptr);
    std::promise<std::string> name;
    ASSERT_TRUE(jobs.start("named-job", [&] { name.set_value(this_thread_name()); }));
    EXPECT_EQ(name.get_future().get(), "named-job");
    // `name` is destroyed before `jobs`, and the job may still be inside set_value() when get()
    // returns.
    jobs.wait();
}

TEST(BackgroundJobs, WorkOnAnotherThreadCountsWhileItsJobIsHeld) {
    BackgroundJobs jobs(nullptr);
    BackgroundJobs::Job job = jobs.enter();
    EXPECT_FALSE(idle_now(jobs));
    BackgroundJobs::Job moved = std::move(job);
    // Overwriting the moved-from handle must not end the count, which went over to `moved`.
    job = BackgroundJobs::Job();
    EXPECT_FALSE(idle_now(jobs));
    moved = BackgroundJobs::Job();
    EXPECT_TRUE(idle_now(jobs));
}

TEST(BackgroundJobs, AGroupsJobsCountInItsOuterGroup) {
    BackgroundJobs program(nullptr);
    BackgroundJobs owner(&program);
    HeldJobs held;
    ASSERT_TRUE(owner.start("inner", held.body()));
    BackgroundJobs::Job on_a_worker = owner.enter();
    EXPECT_FALSE(idle_now(program));
    held.release.set_value();
    on_a_worker = BackgroundJobs::Job();
    EXPECT_TRUE(program.wait_until(Clock::now() + 1min));
}

TEST(BackgroundJobs, AGroupWaitsOnlyForItsOwnJobs) {
    BackgroundJobs program(nullptr);
    HeldJobs outer_held;
    ASSERT_TRUE(program.start("outer", outer_held.body()));
    {
        BackgroundJobs owner(&program);
        HeldJobs inner_held;
        ASSERT_TRUE(owner.start("inner", inner_held.body()));
        inner_held.release.set_value();
        // Its own job ended: the owner may go while the outer job runs on.
        EXPECT_TRUE(owner.wait_until(Clock::now() + 1min));
        EXPECT_FALSE(idle_now(program));
    }
    outer_held.release.set_value();
    EXPECT_TRUE(program.wait_until(Clock::now() + 1min));
}

TEST(BackgroundJobs, AnOwnerGoesOnlyOnceItsJobsHaveEnded) {
    BackgroundJobs program(nullptr);
    std::atomic<bool> ended{false};
    {
        BackgroundJobs owner(&program);
        HeldJobs held;
        ASSERT_TRUE(owner.start("inner", [&, released = held.released] {
            released.wait();
            ended = true;
        }));
        held.release.set_value();
    }
    // No wait was called: the destructor of `owner` did the waiting, and the job sets `ended`
    // before it stops counting.
    EXPECT_TRUE(ended);
    program.wait();
}

}  // namespace
}  // namespace vornask
