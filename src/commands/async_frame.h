#pragma once
// The frame of the page commands that block (network, microphones, typing
// into other programs): each invocation becomes one numbered task on the
// task pool, off the UI thread.
#include <cstdint>
#include <exception>
#include <string>

#include "core/task_pool.h"

namespace vornask {

// "task 7 panicked with message \"boom\"" for an exception with a text,
// "task 7 panicked" for one without.
std::string task_panic_text(std::uint64_t task_id, std::exception_ptr error);

}  // namespace vornask
