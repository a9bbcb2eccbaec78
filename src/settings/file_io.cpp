/*
 * POSIX file helpers that report failures as errno values or error texts instead of throwing them.
 * Reads come in two kinds: read_whole_file takes whatever opens, while read_regular_file refuses
 * other file types and bounds the size. Writes go through create_private_file, which hands back an
 * owning descriptor, then write_all, then close, whose result matters too; copy_file_private shows
 * the whole sequence.
 */
#include "settings/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

namespace vornask::settings_detail {

UniqueFd::~UniqueFd() { close(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep nothing.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::close() {
    // Already closed or released counts as success, so the destructor may run after an explicit
    // close.
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux; there is nothing to retry.
    return rc == 0 || errno == EINTR ? 0 : errno;
}

std::string os_error_text(int error) {
    return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

int read_whole_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st {};
    // The size only saves reallocations; the loop below reads to the real end even when fstat
    // fails or the size is out of date.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

vornask::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes) {
    auto failed = [](int error) {
        return vornask::unexpected(ReadFailure{error, os_error_text(error)});
    };
    // Applied twice: to the path before opening, and to the open descriptor after, since the path
    // may lead to another file by then.
    const auto refused = [&](const struct stat& st) -> std::optional<ReadFailure> {
        if (S_ISDIR(st.st_mode)) return ReadFailure{EISDIR, os_error_text(EISDIR)};
        if (!S_ISREG(st.st_mode)) return ReadFailure{0, "不是普通文件"};
        return std::nullopt;
    };
    // A device is not even opened: opening some has effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed(errno);
    if (auto why = refused(st)) return vornask::unexpected(std::move(*why));
    // O_NONBLOCK: should a FIFO take the file's place by now, opening it for
    // reading would otherwise wait for a writer, for ever. It has no effect
    // on reading a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return failed(errno);
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (auto why = refused(st)) return vornask::unexpected(std::move(*why));
    const auto too_large = [&] {
        return vornask::unexpected(
            ReadFailure{0, "文件太大（超过 " + std::to_string(max_bytes) + " 字节）"});
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    // The size may have changed since fstat: read one byte past the bound to
    // tell a file that grew beyond it.
    char buffer[64 * 1024];
    for (;;) {
        // With a bound of 10 and 10 bytes held, room is 1, so an eleventh byte shows the excess.
        // It cannot reach 0, because an `out` above the bound has already returned.
        std::size_t room = max_bytes - out.size() + 1;
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return too_large();
    }
}

int write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked; the next turn goes on from where it stopped.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

Result<UniqueFd> create_private_file(const std::filesystem::path& path) {
    // Two rounds: one to clear what is in the way, one to create.
    for (int round = 0; round < 2; ++round) {
        // O_EXCL makes the open fail when anything has this name, a symbolic link included, so an
        // existing file is never opened and written over.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            // The umask may have taken the owner's own rights.
            if (::fchmod(fd.get(), 0600) != 0) return fail(os_error_text(errno));
            return fd;
        }
        if (errno != EEXIST) return fail(os_error_text(errno));
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // Whatever was in the way has gone since the open, so the next round simply tries
            // again.
            if (errno == ENOENT) continue;
            return fail(os_error_text(errno));
        }
        if (S_ISLNK(st.st_mode)) return fail(path.string() + " 是符号链接，为安全起见不会跟随它写入");
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    }
    // Reached when the name is taken again after the first round cleared it; giving up here keeps
    // the loop from running on against another process.
    return fail(os_error_text(EEXIST));
}

bool copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::size_t max_bytes) {
    // The source is read in full before `to` is touched, so an unreadable source leaves the old
    // copy in place.
    auto bytes = read_regular_file(from, max_bytes);
    if (!bytes) return false;
    auto fd = create_private_file(to);
    if (!fd) return false;
    if (write_all(fd->get(), *bytes) != 0) return false;
    // Some file systems report a failed write only at close, so its result decides too.
    return fd->close() == 0;
}

void sync_parent_folder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty()) folder = ".";
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

void restrict_to_owner(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // 0644 becomes 0600, while a file already closed to others is not touched.
    if ((st.st_mode & 077) != 0) (void)::chmod(path.c_str(), st.st_mode & 0700);
}

void remove_stale_file(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link or a folder there stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(path.c_str());
}

}  // namespace vornask::settings_detail
