#include "commands/autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "core/text.h"
#include "settings/data_dir.h"
#include "settings/file_io.h"

namespace vornask {

namespace fs = std::filesystem;
using settings_detail::os_error_text;

namespace {

constexpr std::string_view kEntryName = "com.zorvik.win.desktop";
// A real entry is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kEntryReadLimit = 64 * 1024;

constexpr std::string_view kReservedExecCharacters = " \t\n\"'\\><~`$&;*?#()|";

Result<fs::path> running_program() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("找不到程序自己的路径：" + os_error_text(error.value()));
    return self;
}

// Inside double quotes these four keep their meaning unless escaped.
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The string escapes of the desktop-entry format, applied after quoting.
std::string escape_entry_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of `key` in the [Desktop Entry] group; none when it is absent.
std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
    bool in_main_group = false;
    std::optional<std::string> found;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim_ascii(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group || line.starts_with('#')) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || trim_ascii(line.substr(0, eq)) != key) continue;
        found = std::string(trim_ascii(line.substr(eq + 1)));
    }
    return found;
}

std::string exec_line_for(std::string_view quoted_program) {
    return std::string(quoted_program) + " --hidden";
}

}  // namespace

Result<fs::path> autostart_entry_path() {
    auto base = config_home();
    if (!base) return fail(base.error());
    return *base / "autostart" / std::string(kEntryName);
}

Result<std::string> desktop_exec_argument(std::string_view argument) {
    if (!is_valid_utf8(argument)) return fail("程序路径不是 UTF-8 文字，写不进开机启动项");
    for (unsigned char c : argument)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return fail("程序路径里有控制字符，写不进开机启动项");
    std::string exec(argument);
    if (exec.empty() || exec.find_first_of(kReservedExecCharacters) != std::string::npos)
        exec = quote_exec_argument(exec);
    std::string doubled;
    for (char c : exec) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    return escape_entry_string(doubled);
}

Result<std::string> autostart_entry_text(const fs::path& program) {
    auto exec = desktop_exec_argument(program.string());
    if (!exec) return fail(exec.error());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vornask\n"
           "Exec=" + exec_line_for(*exec) + "\n"
           "Terminal=false\n";
}

Result<bool> autostart_enabled() {
    auto path = autostart_entry_path();
    if (!path) return fail(path.error());
    std::error_code error;
    auto size = fs::file_size(*path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            return false;
        return fail("读取开机启动项失败：" + os_error_text(error.value()));
    }
    if (size > kEntryReadLimit) return false;
    std::string text;
    if (int err = settings_detail::read_whole_file(*path, text))
        return fail("读取开机启动项失败：" + os_error_text(err));
    if (text.size() > kEntryReadLimit) return false;
    auto program = running_program();
    if (!program) return fail(program.error());
    auto exec = desktop_exec_argument(program->string());
    if (!exec) return fail(exec.error());
    if (entry_value(text, "Hidden") == "true") return false;
    return entry_value(text, "Exec") == exec_line_for(*exec);
}

Result<void> set_autostart_enabled(bool enabled) {
    auto path = autostart_entry_path();
    if (!path) return fail(path.error());
    if (!enabled) {
        // No folder there (or a file in its place): there is no entry either.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return fail("删除开机启动项失败：" + os_error_text(errno));
        return {};
    }

    auto program = running_program();
    if (!program) return fail(program.error());
    auto text = autostart_entry_text(*program);
    if (!text) return fail(text.error());

    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return fail("写入开机启动项失败：" + os_error_text(error.value()));
    fs::path temporary = *path;
    temporary += ".tmp";
    {
        auto fd = settings_detail::create_private_file(temporary);
        if (!fd) return fail("写入开机启动项失败：" + fd.error());
        if (int err = settings_detail::write_all(fd->get(), *text))
            return fail("写入开机启动项失败：" + os_error_text(err));
        if (::fsync(fd->get()) != 0) return fail("写入开机启动项失败：" + os_error_text(errno));
        if (int err = fd->close()) return fail("写入开机启动项失败：" + os_error_text(err));
    }
    if (std::rename(temporary.c_str(), path->c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return fail("写入开机启动项失败：" + os_error_text(err));
    }
    settings_detail::sync_parent_folder(*path);
    return {};
}

}  // namespace vornask
