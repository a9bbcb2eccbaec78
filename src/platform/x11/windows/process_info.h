#pragma once
// What /proc tells about a process. The lookups that take `proc` read that
// folder in place of /proc, so a test can hand them a tree of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornask {

// The full path of the process's executable; none when it cannot be read
// (the process is gone, or belongs to another user and we may not look).
std::optional<std::string> process_exe_path(std::uint32_t pid, const std::string& proc = "/proc");

// Whether the process sees the same root folder as this one: false for a
// process in a sandbox (Flatpak's), none when it is gone or we may not look.
std::optional<bool> process_shares_our_root(std::uint32_t pid, const std::string& proc = "/proc");

// The application id ("org.mozilla.firefox") of a process that runs in a
// Flatpak sandbox, from the [Application] name of the sandbox's
// /.flatpak-info; none for a process outside a sandbox, one whose sandbox
// we may not look into, or a name that is no application id.
std::optional<std::string> flatpak_app_id(std::uint32_t pid, const std::string& proc = "/proc");

// The `name` of the [Application] group in the text of a .flatpak-info
// file; none when missing or when it is not a valid application id.
std::optional<std::string> app_id_of_flatpak_info(std::string_view info);

// What names the process's program to the user and to the per-program
// rules: a Flatpak program its application id (inside the sandbox its
// executable is often a launcher shared by many programs, and its path
// names nothing on this machine), any other program the full path of its
// executable; none when neither can be read.
std::optional<std::string> process_program_path(std::uint32_t pid, const std::string& proc = "/proc");

// 1 when the process runs with effective user id 0, 0 when with another,
// 2 when that cannot be read.
int process_root_elevation(std::uint32_t pid);

// The effective user id from the text of /proc/PID/status; none when the
// Uid line is missing or malformed.
std::optional<std::uint64_t> effective_uid_of_status(std::string_view status);

// The last path component.
std::string path_basename(std::string_view path);

}  // namespace vornask
