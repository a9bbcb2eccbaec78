// Writing one argument of an Exec line so that a desktop-entry reader gives
// it back unchanged.
#include "core/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vornask {
namespace {

TEST(DesktopExecArgument, WritesWhatADesktopEntryReaderGivesBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/vornask", "/usr/bin/vornask"},
        {"/opt/Vornask 语音/vornask", R"("/opt/Vornask 语音/vornask")"},
        // Inside quotes ", `, $ and \ are escaped, and every backslash is
        // then escaped again as a desktop-entry string.
        {R"(/home/a"b/v)", R"("/home/a\\"b/v")"},
        {"/home/$USER/v", R"("/home/\\$USER/v")"},
        {"/home/a`b/v", R"("/home/a\\`b/v")"},
        {R"(/home/a\b/v)", R"("/home/a\\\\b/v")"},
        {"/srv/it's/v", R"("/srv/it's/v")"},
        {"/srv/a;b/v", R"("/srv/a;b/v")"},
        {"/srv/~x/v", R"("/srv/~x/v")"},
        // A field code is never expanded out of the path.
        {"/srv/100%/v", "/srv/100%%/v"},
        {"/srv/100% x/v", R"("/srv/100%% x/v")"},
        {"/srv/a\tb/v", R"("/srv/a\tb/v")"},
        {"/srv/a\nb/v", R"("/srv/a\nb/v")"},
        {"/srv/a=b/v", "/srv/a=b/v"},
    };
    for (const auto& [path, expected] : cases) {
        auto exec = desktop_exec_argument(path);
        ASSERT_TRUE(exec) << path << ": " << exec.error();
        EXPECT_EQ(*exec, expected) << path;
    }
}

TEST(DesktopExecArgument, RefusesWhatAnEntryCannotHold) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string("/srv/a\x01" "b"), "程序路径里有控制字符，写不进开机启动项"},
        {std::string("/srv/a\x7f" "b"), "程序路径里有控制字符，写不进开机启动项"},
        {std::string("/srv/\xff\xfe"), "程序路径不是 UTF-8 文字，写不进开机启动项"},
    };
    for (const auto& [path, message] : cases) {
        auto exec = desktop_exec_argument(path);
        ASSERT_FALSE(exec) << path;
        EXPECT_EQ(exec.error(), message);
    }
}

}  // namespace
}  // namespace vornask
