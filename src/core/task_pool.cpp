/*
 * Runs queued jobs on detached threads that are started on demand, up to a limit, and leave after
 * standing idle for a set time. The pool and its workers share one mutex-guarded state, which a
 * worker's own pointer keeps alive after the pool is gone.
 */
#include "core/task_pool.h"

#include "core/thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>


namespace vornask {

struct TaskPool::Shared {
    struct Task {
        std::uint64_t id = 0;
        std::function<void(std::uint64_t)> job;
        BackgroundJobs::Job counted;
    };
    std::mutex mutex;
    std::condition_variable ready;
    BackgroundJobs* jobs = nullptr;
    std::deque<Task> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t max_threads = 0;
    std::chrono::milliseconds idle_exit{};
    std::uint64_t next_id = 1;
    bool stopping = false;
};

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_exit, BackgroundJobs& jobs)
    : shared_(std::make_shared<Shared>()) {
    shared_->jobs = &jobs;
    // With a limit of 0, spawn would report success for a job that no thread would ever run.
    shared_->max_threads = max_threads == 0 ? 1 : max_threads;
    shared_->idle_exit = idle_exit;
}

TaskPool::~TaskPool() {
    // Workers own the shared state too; they finish their current task and
    // leave without taking new ones.
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->ready.notify_all();
}

bool TaskPool::spawn(std::function<void(std::uint64_t)> job, std::string* why) {
    std::unique_lock lock(shared_->mutex);
    shared_->queue.push_back({shared_->next_id++, std::move(job), shared_->jobs->enter()});
    // Tasks queued earlier have a claim on the idle workers, which stay counted as idle until they
    // retake the mutex. With one idle worker and one task already waiting, 1 > 1 fails and another
    // thread is started.
    if (shared_->idle > shared_->queue.size() - 1) {
        shared_->ready.notify_one();
        return true;
    }
    if (shared_->threads >= shared_->max_threads) return true;
    // The new worker blocks on the mutex until spawn returns, so it is counted in threads before
    // it can subtract itself.
    auto worker = spawn_thread("command-task", [shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            if (shared->queue.empty() && !shared->stopping) {
                ++shared->idle;
                bool woke = shared->ready.wait_for(lock, shared->idle_exit, [&] {
                    return !shared->queue.empty() || shared->stopping;
                });
                --shared->idle;
                if (!woke) break;
            }
            if (shared->stopping || shared->queue.empty()) break;
            Shared::Task task = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            task.job(task.id);  // tasks catch their own exceptions
            // Destroys the job and its count before the mutex is retaken, so nothing the job
            // captured is torn down under the lock.
            task = {};
            lock.lock();
        }
        --shared->threads;
    });
    if (!worker) {
        if (shared_->threads > 0) return true;  // a running worker will take it
        // The lock has been held since the push, so the last entry is still this job.
        shared_->queue.pop_back();
        if (why) *why = worker.error();
        return false;
    }
    worker->detach();
    ++shared_->threads;
    return true;
}

}  // namespace vornask
