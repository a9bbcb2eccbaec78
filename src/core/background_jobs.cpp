#include "core/background_jobs.h"

#include <memory>
#include <utility>

#include "core/thread.h"

namespace vornask {

BackgroundJobs::Job& BackgroundJobs::Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        end();
        jobs_ = std::exchange(other.jobs_, nullptr);
    }
    return *this;
}

void BackgroundJobs::Job::end() {
    if (auto* jobs = std::exchange(jobs_, nullptr)) jobs->remove();
}

BackgroundJobs::BackgroundJobs(BackgroundJobs* outer) : outer_(outer) {}

BackgroundJobs::~BackgroundJobs() { wait(); }

void BackgroundJobs::add() {
    for (BackgroundJobs* group = this; group; group = group->outer_) {
        std::lock_guard lock(group->mutex_);
        ++group->running_;
    }
}

void BackgroundJobs::remove() {
    // Inner first: an owner waiting on its own group may go once that group
    // is idle, so nothing of it is touched after its count.
    for (BackgroundJobs* group = this; group;) {
        BackgroundJobs* outer = group->outer_;
        {
            std::lock_guard lock(group->mutex_);
            if (--group->running_ == 0) group->idle_.notify_all();
        }
        group = outer;
    }
}

BackgroundJobs::Job BackgroundJobs::enter() {
    add();
    return Job(*this);
}

Result<void> BackgroundJobs::start(std::string name, std::function<void()> body) {
    // Shared, because a thread's body is copied and a Job is not copyable.
    auto job = std::make_shared<Job>(enter());
    // Not started, the count went with the body.
    std::thread thread = TRY(spawn_thread(name, [job, name, body = std::move(body)] {
        Job held = std::move(*job);
        // Guarded here as the thread would be, so a panic's line is in the
        // log before the count ends.
        run_guarded("thread '" + name + "'", body);
    }));
    thread.detach();
    return {};
}

bool BackgroundJobs::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

void BackgroundJobs::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

BackgroundJobs& program_jobs() {
    static BackgroundJobs* const jobs = new BackgroundJobs(nullptr);
    return *jobs;
}

}  // namespace vornask
