#pragma once
// What /proc tells about a process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornask {

// The full path of the process's executable; none when it cannot be read
// (the process is gone, or belongs to another user and we may not look).
std::optional<std::string> process_exe_path(std::uint32_t pid);

// 1 when the process runs with effective user id 0, 0 when with another,
// 2 when that cannot be read.
int process_root_elevation(std::uint32_t pid);

// The effective user id from the text of /proc/PID/status; none when the
// Uid line is missing or malformed.
std::optional<std::uint64_t> effective_uid_of_status(std::string_view status);

// The last path component.
std::string path_basename(std::string_view path);

}  // namespace vornask
