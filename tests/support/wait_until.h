#pragma once
// Waits for a state by looking again and again: `done` is polled until it
// holds or `limit` passes. The limit is a stop for a run that hangs, far
// beyond what a loaded machine needs, never the verdict's measure.
#include <chrono>
#include <functional>
#include <thread>

namespace vornask {

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vornask
