/*
 * Reads, writes and removes the desktop entry that starts the program at login. The check and the
 * writer derive the Exec line from the running program through the same helpers, so an entry
 * counts as on only when it matches what would be written now. Turning it on builds the whole text
 * first, then goes through a temporary file, a sync and a rename; turning it off is a single
 * unlink.
 */
#include "commands/autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "core/desktop_entry.h"
#include "settings/data_dir.h"
#include "settings/file_io.h"

namespace vornask {

namespace fs = std::filesystem;
using settings_detail::os_error_text;

namespace {

constexpr std::string_view kEntryName = "com.zorvik.win.desktop";

Result<fs::path> running_program() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("找不到程序自己的路径：" + os_error_text(error.value()));
    return program_from_exe_link(self.string());
}

// The writer and the check both take the line from here; built separately, a difference in spacing
// alone would make a fresh entry read as off.
std::string exec_line_for(std::string_view quoted_program) {
    return std::string(quoted_program) + " --hidden";
}

}  // namespace

Result<fs::path> program_from_exe_link(std::string_view link) {
    // The leading space is part of the mark: "/opt/vornask (deleted)" becomes "/opt/vornask". A
    // link without the mark is returned as it is, with no look at the disk.
    constexpr std::string_view kDeleted = " (deleted)";
    if (!link.ends_with(kDeleted)) return fs::path(link);
    fs::path place(link.substr(0, link.size() - kDeleted.size()));
    std::error_code error;
    if (!fs::is_regular_file(place, error))
        return fail("程序文件已被删除，找不到程序：" + place.string());
    return place;
}

Result<fs::path> autostart_entry_path() {
    return TRY(config_home()) / "autostart" / std::string(kEntryName);
}

Result<std::string> autostart_entry_text(const fs::path& program) {
    const std::string exec = TRY(desktop_exec_argument(program.string()));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vornask\n"
           "Exec=" + exec_line_for(exec) + "\n"
           "Terminal=false\n";
}

Result<bool> autostart_enabled() {
    const fs::path path = TRY(autostart_entry_path());
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            return false;
        return fail("读取开机启动项失败：" + os_error_text(error.value()));
    }
    if (size > kDesktopEntryLimit) return false;
    std::string text;
    if (int err = settings_detail::read_whole_file(path, text))
        return fail("读取开机启动项失败：" + os_error_text(err));
    // The file may have grown between the size check and the read.
    if (text.size() > kDesktopEntryLimit) return false;
    const fs::path program = TRY(running_program());
    const std::string exec = TRY(desktop_exec_argument(program.string()));
    if (desktop_entry_value(text, "Hidden") == "true") return false;
    return desktop_entry_value(text, "Exec") == exec_line_for(exec);
}

Result<void> set_autostart_enabled(bool enabled) {
    const fs::path path = TRY(autostart_entry_path());
    if (!enabled) {
        // No folder there (or a file in its place): there is no entry either.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return fail("删除开机启动项失败：" + os_error_text(errno));
        return {};
    }

    const fs::path program = TRY(running_program());
    const std::string text = TRY(autostart_entry_text(program));

    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return fail("写入开机启动项失败：" + os_error_text(error.value()));
    fs::path temporary = path;
    // Appending to the name keeps the temporary file in the same folder, as rename replaces a file
    // in one step only within one file system.
    temporary += ".tmp";
    {
        auto fd = settings_detail::create_private_file(temporary);
        if (!fd) return fail("写入开机启动项失败：" + fd.error());
        if (int err = settings_detail::write_all(fd->get(), text))
            return fail("写入开机启动项失败：" + os_error_text(err));
        // The data must reach the disk before the rename, or a power cut could leave the final
        // name on an empty or partial file.
        if (::fsync(fd->get()) != 0) return fail("写入开机启动项失败：" + os_error_text(errno));
        if (int err = fd->close()) return fail("写入开机启动项失败：" + os_error_text(err));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first because the unlink may overwrite errno.
        int err = errno;
        ::unlink(temporary.c_str());
        return fail("写入开机启动项失败：" + os_error_text(err));
    }
    settings_detail::sync_parent_folder(path);
    return {};
}

}  // namespace vornask
