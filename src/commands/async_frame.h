#pragma once
// The frame of the page commands that block: each invocation becomes one
// numbered task on the task pool, and its answer goes back from there.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "commands/invocation.h"
#include "core/task_pool.h"

namespace vornask {

// "task 7 panicked with message \"boom\"" for an exception with a text,
// "task 7 panicked" for one without.
std::string task_panic_text(std::uint64_t task_id, std::exception_ptr error);

// Runs `work` as a task of `pool` and hands its answer to `respond`. When
// not even one worker can start, `respond` gets the system's reason at once
// instead: left alone the page would wait for ever.
void spawn_command_task(TaskPool& pool, std::function<CommandAnswer(std::uint64_t task_id)> work,
                        Responder respond);

}  // namespace vornask
