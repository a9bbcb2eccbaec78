#pragma once
// Waits for a state by looking again and again: `done` is polled until it
// holds or `limit` passes. The limit is a stop for a run that hangs, never
// the verdict's measure: the longest wait through here in the sanitizer build
// beside the whole suite and two full builds (a load of 42-60 on 8 cores) took
// 10.0 s, 15.0 s beside a build alone at a load of 33-40 (a paste landing
// in a GTK view), against the 60 s default. When
// VORNASK_WAIT_LOG names a file, each wait's length goes there with the place
// it was waited at, the figures the limits come from.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <source_location>
#include <thread>

namespace vornask {

// Appends "<ms> <file>:<line>" for a wait that began at `start`.
inline void log_wait(std::chrono::steady_clock::time_point start, const std::source_location& where) {
    const char* path = std::getenv("VORNASK_WAIT_LOG");
    if (path == nullptr || *path == '\0') return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%lld %s:%u\n", static_cast<long long>(ms), where.file_name(),
                     static_cast<unsigned>(where.line()));
        std::fclose(log);
    }
}

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       std::source_location where = std::source_location::current()) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limit;
    bool held = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            held = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    log_wait(start, where);
    return held;
}

}  // namespace vornask
