#include "platform/x11/windows/process_info.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace vornask {

namespace {

constexpr std::size_t kStatusLimit = 64 * 1024;

}  // namespace

std::optional<std::string> process_exe_path(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string path(4096, '\0');
    ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(length));
    // A program replaced on disk since it started (an upgrade) still runs
    // under its old name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

std::optional<std::uint64_t> effective_uid_of_status(std::string_view status) {
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("Uid:")) continue;
        // Real, effective, saved and file-system ids, separated by blanks.
        line.remove_prefix(4);
        for (int field = 0; field < 2; ++field) {
            std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) return std::nullopt;
            line.remove_prefix(start);
            std::uint64_t value = 0;
            auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
            if (error != std::errc() || next == line.data()) return std::nullopt;
            if (field == 1) return value;
            line.remove_prefix(static_cast<std::size_t>(next - line.data()));
        }
    }
    return std::nullopt;
}

int process_root_elevation(std::uint32_t pid) {
    if (pid == 0) return 2;
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    if (!file) return 2;
    std::string status(kStatusLimit, '\0');
    file.read(status.data(), static_cast<std::streamsize>(status.size()));
    status.resize(static_cast<std::size_t>(file.gcount()));
    auto uid = effective_uid_of_status(status);
    if (!uid) return 2;
    return *uid == 0 ? 1 : 0;
}

std::string path_basename(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace vornask
