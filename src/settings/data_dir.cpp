/*
 * Finds the folder that holds the settings and makes it exist with mode 0700. ensure_data_dir
 * takes its base from config_home, creates the missing levels, then checks and tightens the last
 * one; the first failure ends the work with an error text.
 */
#include "settings/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "settings/file_io.h"

namespace vornask {

namespace fs = std::filesystem;
using settings_detail::os_error_text;

// A relative $XDG_CONFIG_HOME is to be ignored, as the XDG base directory
// rules say.
Result<fs::path> config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    // A relative or missing HOME gives way to the password entry, which must pass the same test
    // below.
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return fail("找不到用户的主目录：HOME 没有设置");
    return fs::path(home) / ".config";
}

Result<fs::path> ensure_data_dir() {
    auto base = TRY(config_home());
    fs::path dir = base / std::string(kDataDirName);

    // Folders that do not exist yet are made private, as the XDG rules ask.
    fs::path partial;
    // Levels already there answer EEXIST and keep their mode.
    for (const fs::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("无法创建数据目录 " + partial.string() + "：" + os_error_text(errno));
    }
    // EEXIST may also mean a plain file, so the type is checked.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return fail("无法创建数据目录 " + dir.string() + "：" + os_error_text(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("无法创建数据目录 " + dir.string() + "：" + os_error_text(ENOTDIR));
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return fail("无法设置数据目录的权限 " + dir.string() + "：" + os_error_text(errno));
    return dir;
}

}  // namespace vornask
