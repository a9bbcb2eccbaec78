#include "app/startup.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornask {
namespace {

TEST(HiddenFlag, OnlyTheExactArgumentCounts) {
    struct Case {
        std::vector<const char*> argv;
        bool hidden;
    } cases[] = {
        {{"zorvik"}, false},
        {{"zorvik", "--hidden"}, true},
        {{"zorvik", "--other", "--hidden"}, true},
        {{"--hidden"}, true},  // the program path is an argument too
        {{"zorvik", "--Hidden"}, false},
        {{"zorvik", "--hidden=1"}, false},
        {{"zorvik", " --hidden"}, false},
        {{"zorvik", "--hidden "}, false},
        {{"zorvik", "-hidden"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_hidden_flag(c.argv), c.hidden) << (c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
}

TEST(StartupLine, ShowsTheHotkeysAsStored) {
    HotkeySettings hotkeys;
    hotkeys.dictation = "RAlt";
    hotkeys.command = "Ctrl+Shift+Space";
    EXPECT_EQ(startup_line(hotkeys), "Vornask 0.1.0 已启动 · 听写 RAlt · 改写 Ctrl+Shift+Space");
}

}  // namespace
}  // namespace vornask
