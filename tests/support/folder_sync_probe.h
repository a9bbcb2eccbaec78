#pragma once
// Watches the folder flushes of the test program: this file defines fsync
// for the whole program, so include it in exactly one of its sources. Each
// flush of a folder is recorded with what a named file in that folder held at
// that moment, which tells whether the flush came after the rename that put
// the file in place. Every call still reaches the kernel.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/file_text.h"

namespace vornask::folder_sync_probe {

struct Flush {
    std::filesystem::path folder;
    std::string watched_content;  // "<missing>" when the file was not there
};

inline std::mutex mutex;
inline std::string watched_name;
inline std::vector<Flush> flushes;

inline void start(std::string file_name) {
    std::lock_guard lock(mutex);
    watched_name = std::move(file_name);
    flushes.clear();
}

inline std::vector<Flush> taken() {
    std::lock_guard lock(mutex);
    return flushes;
}

inline void record(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::error_code ec;
    auto folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::lock_guard lock(mutex);
    const auto file = folder / watched_name;
    flushes.push_back({folder, std::filesystem::exists(file) ? read_file_text(file) : "<missing>"});
}

}  // namespace vornask::folder_sync_probe

extern "C" int fsync(int fd) {
    vornask::folder_sync_probe::record(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
