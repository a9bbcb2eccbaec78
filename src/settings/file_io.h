#pragma once
// Small POSIX file helpers for the settings folder: whole-file reads, private
// files and copies, and the system's wording of an error.
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace vornask::settings_detail {

// Owns a file descriptor; closes it when dropped.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the error close gave (0 when none).
    int close();

private:
    int fd_;
};

// "No such file or directory (os error 2)".
std::string os_error_text(int error);

// Reads the whole file; returns 0 or the errno of the failure.
int read_whole_file(const std::filesystem::path& path, std::string& out);

// The most bytes read from a file of the data folder. settings.json and
// account.json hold a few KB; the bound only keeps a file that is huge or
// endless (a link to /dev/zero) from filling the memory.
inline constexpr std::size_t kMaxDataFileBytes = 16u << 20;

// Why a file could not be read: the errno (ENOENT for a missing file), or 0
// for a file refused for what it is, and the words for a message.
struct ReadFailure {
    int error = 0;
    std::string text;
};

// The whole of the regular file at `path` (a symbolic link is followed), of
// at most `max_bytes`. The file is opened without waiting, so a FIFO or a
// device there never holds the caller up; anything but a regular file, and
// a file larger than `max_bytes`, is refused unread.
vornask::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

// Writes all bytes to fd; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& bytes);

// Creates `path` as a new file open for writing, readable by the owner
// alone. A regular file already there (left by a save that failed or was
// killed) is removed first; a symbolic link there is refused, never
// followed, so the bytes cannot be made to land anywhere else.
Result<UniqueFd> create_private_file(const std::filesystem::path& path);

// Copies the regular file `from` (of at most `max_bytes`) to `to`, replacing
// it, the copy readable by the owner alone; false when `from` cannot be read
// by read_regular_file or `to` is a symbolic link.
bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::size_t max_bytes);

// Flushes the folder that holds `path`, so that a file renamed into it is
// still there after a crash. Best effort: some file systems cannot do it.
void sync_parent_folder(const std::filesystem::path& path);

// Takes the rights of group and others off a regular file that exists at
// `path` (a symbolic link is left alone). A file written by an older version
// or by hand may hold keys and be readable by everyone.
void restrict_to_owner(const std::filesystem::path& path);

// Removes a regular file at `path`, if there is one: the temporary file of a
// save that was killed before its rename.
void remove_stale_file(const std::filesystem::path& path);

}  // namespace vornask::settings_detail
