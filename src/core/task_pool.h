#pragma once
// A pool of worker threads for jobs that block (network, microphones,
// typing into other programs), so whoever hands them over never waits. Each
// job gets a number (1, 2, …); the pool grows while every worker is busy,
// so a long job never holds up a quick one, and a worker idle for a while
// ends. Each job counts among `jobs` from its handing over to its end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/background_jobs.h"

namespace vornask {

class TaskPool {
public:
    // `max_threads` bounds the pool; beyond it tasks wait for a free worker.
    explicit TaskPool(std::size_t max_threads = 64,
                      std::chrono::milliseconds idle_exit = std::chrono::seconds(10),
                      BackgroundJobs& jobs = program_jobs());
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `job`, which receives its task id (1, 2, …) and must catch its
    // own exceptions. False, and the job dropped, when not even one worker
    // thread could be started; `why` then holds the system's reason.
    bool spawn(std::function<void(std::uint64_t task_id)> job, std::string* why = nullptr);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vornask
