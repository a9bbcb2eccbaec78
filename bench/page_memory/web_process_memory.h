#pragma once
// The anonymous memory (heap, JavaScript heap, caches: what a leak grows) of
// the web engine's processes that this process started, from
// /proc/<pid>/smaps_rollup.
#include <cstdint>

namespace vornask {

struct WebProcessMemory {
    std::int64_t web_kib = 0;      // the web process(es) the pages run in
    std::int64_t network_kib = 0;  // the network process
    int web_processes = 0;
};

WebProcessMemory web_process_memory();

}  // namespace vornask
