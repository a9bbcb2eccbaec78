/*
 * Adds up the anonymous memory of this process's direct children that belong to the web engine. It
 * walks the numeric entries of /proc, keeps those whose parent is this process, and sorts them by
 * name into web and network totals. A process whose files cannot be read adds nothing.
 */
#include "web_process_memory.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vornask {

namespace {

// The parent of `pid` from /proc/<pid>/stat; its name, in parentheses, may hold spaces.
long parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The last parenthesis ends the name even if the name holds one: "42 (a) b) S 7" gives state S
    // and parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return parent;
}

std::int64_t anonymous_kib(const std::string& pid) {
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    std::string key;
    std::int64_t kib = 0;
    while (rollup >> key) {
        if (key == "Anonymous:") {
            rollup >> kib;
            return kib;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace

WebProcessMemory web_process_memory() {
    WebProcessMemory memory;
    const long self = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || parent_of(pid) != self) continue;
        std::ifstream comm_file("/proc/" + pid + "/comm");
        std::string comm;
        std::getline(comm_file, comm);
        // The kernel cuts these names to 15 characters, so the full name would never match.
        if (comm.starts_with("WebKitWebProces")) {
            memory.web_kib += anonymous_kib(pid);
            ++memory.web_processes;
        } else if (comm.starts_with("WebKitNetworkPr")) {
            memory.network_kib += anonymous_kib(pid);
        }
    }
    return memory;
}

}  // namespace vornask
