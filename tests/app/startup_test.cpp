/*
 * Checks what the program relies on as it starts: a write to a pipe without a reader comes back as
 * an error instead of ending the process, the hidden flag counts only when an argument matches it
 * exactly, and the startup line repeats the stored hotkey names.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/log.h"

namespace vornask {
namespace {

TEST(BrokenPipes, ALogLineToAClosedStandardErrorDoesNotEndTheProcess) {
    ignore_broken_pipes();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Keeps the real standard error, which is put back before the checks below can report
    // anything.
    int saved = ::dup(2);
    ::dup2(fds[1], 2);
    log_warn("nobody reads this line");
    ::dup2(saved, 2);
    ::close(saved);
    // Writing directly proves that the pipe really was broken: EPIPE is returned, and the process
    // is still there to see it.
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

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
