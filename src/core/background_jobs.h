#pragma once
// Work on threads nobody joins. Each job is counted from its start to its
// end, so whoever owns what the jobs use can wait for them before it goes,
// and the quit can wait a while for the program's jobs before the process
// ends under them (it ends with _exit, so nothing else would).
//
// A group's jobs count in its outer group too: an owner keeps a group of its
// own inside the program's, waits for just its own jobs, and the quit still
// sees them all.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "core/result.h"

namespace vornask {

class BackgroundJobs {
public:
    // One job's place in the count, from its start until this is dropped.
    class Job {
    public:
        Job() = default;
        Job(Job&& other) noexcept : jobs_(std::exchange(other.jobs_, nullptr)) {}
        Job& operator=(Job&& other) noexcept;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job() { end(); }

    private:
        friend class BackgroundJobs;
        explicit Job(BackgroundJobs& jobs) : jobs_(&jobs) {}
        void end();
        BackgroundJobs* jobs_ = nullptr;
    };

    // `outer` (none for the program's own group) outlives this group.
    explicit BackgroundJobs(BackgroundJobs* outer);
    // Waits for this group's jobs: they may use what its owner holds.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Starts `body` on a detached thread named `name`, guarded as every
    // thread is, and counts it until the body returns. A thread the system
    // refuses to start is reported, never thrown, and counts no more.
    Result<void> start(std::string name, std::function<void()> body);

    // Counts a job that runs on a thread of someone else's (a pool's worker).
    Job enter();

    // True once no job of this group runs; false when `deadline` comes first.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Returns once no job of this group runs.
    void wait();

private:
    void add();
    void remove();

    BackgroundJobs* const outer_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

// The program's group, which every background job counts in and the quit
// waits on. It is never destroyed: the process ends with _exit.
BackgroundJobs& program_jobs();

}  // namespace vornask
