/*
 * Answers questions about a process from the links, folders and text files under its /proc folder,
 * keeping nothing between calls. process_program_path joins the lookups: it tries the Flatpak id
 * first, which needs a root folder other than ours and a valid name in .flatpak-info, then falls
 * back to the executable's path. The two text parsers take file content as a view, so they need no
 * live process. A process can vanish between two steps, so a failed read ends in an empty optional
 * or, for the elevation, in 2.
 */
#include "platform/x11/windows/process_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace vornask {

namespace {

// Files in /proc report a size of 0, so the reader fills a buffer of this size and then cuts it to
// what arrived.
constexpr std::size_t kStatusLimit = 64 * 1024;
// Flatpak writes a few hundred bytes.
constexpr std::size_t kFlatpakInfoLimit = 64 * 1024;
// What Flatpak itself accepts as an application id.
constexpr std::size_t kAppIdLimit = 255;

std::string process_folder(const std::string& proc, std::uint32_t pid) {
    return proc + "/" + std::to_string(pid);
}

// The result points into the caller's text and must not outlive it. Dropping '\r' lets lines with
// CRLF endings parse too.
std::string_view trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Reverse-DNS: at least two dot-separated parts of letters, digits, '_' and
// '-', none empty and none starting with a digit.
bool valid_app_id(std::string_view id) {
    if (id.empty() || id.size() > kAppIdLimit) return false;
    std::size_t parts = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t dot = id.find('.', at);
        // For "org.gnome.Maps" the parts are "org", "gnome" and "Maps"; at the last one `dot` is
        // npos, which substr takes as "the rest". A trailing dot leaves `at` equal to the size,
        // which gives an empty part and a refusal.
        std::string_view part = id.substr(at, dot == std::string_view::npos ? dot : dot - at);
        if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
        for (char c : part) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool digit = c >= '0' && c <= '9';
            if (!letter && !digit && c != '_' && c != '-') return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts >= 2;
}

}  // namespace

std::optional<std::string> process_exe_path(std::uint32_t pid, const std::string& proc) {
    if (pid == 0) return std::nullopt;
    std::string link = process_folder(proc, pid) + "/exe";
    std::string path(4096, '\0');
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // whole buffer counts as cut and is refused.
    ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(length));
    // A program replaced on disk since it started (an upgrade) still runs
    // under its old name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// "Uid:\t1000\t0\t0\t0" gives 0: the first pass reads the real id 1000 and steps over it, the
// second returns the effective id.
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
    // A process that ended after the open leaves nothing to read; the empty text has no Uid line
    // and so yields 2.
    status.resize(static_cast<std::size_t>(file.gcount()));
    auto uid = effective_uid_of_status(status);
    if (!uid) return 2;
    return *uid == 0 ? 1 : 0;
}

// stat follows the root link, so device and inode identify the folder itself, whatever path leads
// to it.
std::optional<bool> process_shares_our_root(std::uint32_t pid, const std::string& proc) {
    if (pid == 0) return std::nullopt;
    struct stat theirs {}, ours {};
    if (stat((process_folder(proc, pid) + "/root").c_str(), &theirs) != 0) return std::nullopt;
    if (stat((proc + "/self/root").c_str(), &ours) != 0) return std::nullopt;
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

std::optional<std::string> app_id_of_flatpak_info(std::string_view info) {
    bool in_application = false;
    std::size_t at = 0;
    while (at < info.size()) {
        std::size_t end = info.find('\n', at);
        if (end == std::string_view::npos) end = info.size();
        std::string_view line = trimmed(info.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_application = line == "[Application]";
            continue;
        }
        std::size_t equals = line.find('=');
        if (!in_application || equals == std::string_view::npos) continue;
        if (trimmed(line.substr(0, equals)) != "name") continue;
        std::string_view id = trimmed(line.substr(equals + 1));
        // The first name in the group decides: an invalid one ends the search and no later line is
        // tried.
        if (!valid_app_id(id)) return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

// Only a definite "false" goes on: an empty optional also differs from false, so a process whose
// root cannot be examined gets no id.
std::optional<std::string> flatpak_app_id(std::uint32_t pid, const std::string& proc) {
    // A file of that name in our own root would name every process.
    if (process_shares_our_root(pid, proc) != false) return std::nullopt;
    std::ifstream file(process_folder(proc, pid) + "/root/.flatpak-info");
    if (!file) return std::nullopt;
    std::string info(kFlatpakInfoLimit, '\0');
    file.read(info.data(), static_cast<std::streamsize>(info.size()));
    info.resize(static_cast<std::size_t>(file.gcount()));
    return app_id_of_flatpak_info(info);
}

std::optional<std::string> process_program_path(std::uint32_t pid, const std::string& proc) {
    if (auto id = flatpak_app_id(pid, proc)) return id;
    return process_exe_path(pid, proc);
}

// "/usr/bin/foo" gives "foo"; a path without a slash comes back whole, and one ending in a slash
// gives an empty string.
std::string path_basename(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace vornask
