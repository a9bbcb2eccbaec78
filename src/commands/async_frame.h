#pragma once
// Runs the page commands that block (network, microphones, typing into other
// programs) off the UI thread. Each invocation becomes one numbered task on a
// pool of worker threads; the pool grows while every worker is busy, so a
// long network test never holds up a quick device list.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vornask {

// "task 7 panicked with message \"boom\"" for an exception with a text,
// "task 7 panicked" for one without.
std::string task_panic_text(std::uint64_t task_id, std::exception_ptr error);

class TaskPool {
public:
    // `max_threads` bounds the pool; beyond it tasks wait for a free worker.
    explicit TaskPool(std::size_t max_threads = 64,
                      std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `job`, which receives its task id (1, 2, …). False, and the job
    // dropped, when not even one worker thread could be started; `why` then
    // holds the system's reason.
    bool spawn(std::function<void(std::uint64_t task_id)> job, std::string* why = nullptr);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vornask
