#pragma once
// Small POSIX file helpers for the settings folder: whole-file reads, private
// copies, and the system's wording of an error.
#include <filesystem>
#include <string>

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

// Writes all bytes to fd; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& bytes);

// Copies `from` to `to`, replacing it, the copy readable by the owner alone.
bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vornask::settings_detail
