#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/x11/windows/process_info.h"

namespace vornask {
namespace {

struct StatusCase {
    const char* name;
    std::string status;
    std::optional<std::uint64_t> uid;
};

// The second of the four ids is the effective one, the one that decides
// what the process may do.
TEST(EffectiveUid, IsTheSecondIdOfTheUidLine) {
    const StatusCase cases[] = {
        {"set-uid root program of a user", "Name:\tpasswd\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t1000\t1000\t1000\t1000\n", 0},
        {"root that dropped to a user", "Name:\tdaemon\nUid:\t0\t1000\t1000\t1000\n", 1000},
        {"the last line without a line break", "Name:\tx\nUid:\t33\t33\t33\t33", 33},
        {"no Uid line", "Name:\tx\nGid:\t0\t0\t0\t0\n", std::nullopt},
        {"only the real id", "Uid:\t1000\n", std::nullopt},
        {"not a number", "Uid:\t1000\troot\t0\t0\n", std::nullopt},
        {"a line that only mentions Uid", "NSuid:\t0\t0\nUid:\t1000\t1000\t1000\t1000\n", 1000},
        {"empty", "", std::nullopt},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(effective_uid_of_status(c.status), c.uid);
    }
}

TEST(RootElevation, ThisProcessByItsEffectiveIdAndAnUnknownProcessAsCannotTell) {
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(getpid())), geteuid() == 0 ? 1 : 0);
    EXPECT_EQ(process_root_elevation(0), 2);
    EXPECT_EQ(process_root_elevation(0x7FFFFFFF), 2);  // past any pid_max
}

// Run as root (as on the build machines), a program a user runs must count
// as not elevated while this one is.
TEST(RootElevation, AProcessOfAnotherUserIsNotElevated) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(child)), 0);
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(getpid())), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(ExePath, NamesTheRunningProgramAndNothingForAnUnknownProcess) {
    auto own = process_exe_path(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(path_basename(*own), "x11_process_info_tests");
    EXPECT_EQ(process_exe_path(0), std::nullopt);
    EXPECT_EQ(process_exe_path(0x7FFFFFFF), std::nullopt);
}

}  // namespace
}  // namespace vornask
