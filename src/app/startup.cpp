#include "app/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornask {

namespace fs = std::filesystem;

bool has_hidden_flag(std::span<const char* const> argv) {
    for (const char* arg : argv)
        if (arg && std::string_view(arg) == "--hidden") return true;
    return false;
}

Result<fs::path> prepare_data_dir() {
    fs::path base;
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home && config_home[0] == '/') {
        base = config_home;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return fail("找不到用户目录：HOME 没有设置");
        base = fs::path(home) / ".config";
    }
    fs::path dir = base / std::string(kAppId);

    // Create each missing folder private to the user, as the XDG folders
    // are meant to be.
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("无法创建数据目录 " + partial.string() + "：" + std::strerror(errno));
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("无法创建数据目录 " + dir.string() + "：不是目录");
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return fail("无法设置数据目录的权限 " + dir.string() + "：" + std::strerror(errno));
    return dir;
}

std::string startup_line(const HotkeySettings& hotkeys) {
    return "Vornask " + std::string(kAppVersion) + " 已启动 · 听写 " + hotkeys.dictation +
           " · 改写 " + hotkeys.command;
}

}  // namespace vornask
