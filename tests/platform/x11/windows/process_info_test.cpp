/*
 * Checks how a process is judged by its effective user id, its executable and, for a Flatpak
 * program, its application id. The parsers for status and Flatpak text are fed strings from
 * tables, so those cases need no process at all. Elevation is tested on live processes, one of
 * them a forked child that has given up root. Program naming runs mostly against a small imitation
 * of /proc built in a temporary folder, whose path is passed to the functions in place of the real
 * one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    // The first two rows tell the ids apart: "1000 0 0 0" must give 0 and "0 1000 1000 1000" must
    // give 1000, so a parser that took the first id would fail both.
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
    // The answer has three values: 1 for elevated, 0 for not elevated, 2 for cannot tell. The
    // expected value follows geteuid(), so the test holds for root and for an ordinary user.
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(getpid())), geteuid() == 0 ? 1 : 0);
    EXPECT_EQ(process_root_elevation(0), 2);
    EXPECT_EQ(process_root_elevation(0x7FFFFFFF), 2);  // past any pid_max
}

// Run as root (as on the build machines), a program a user runs must count
// as not elevated while this one is.
TEST(RootElevation, AProcessOfAnotherUserIsNotElevated) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    // The pipe makes the parent wait until the child has changed its ids. Without it the parent
    // could ask while the child still runs as root and get 1.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The group goes first, because once the root user id is gone the process may no longer
        // change its group. _exit skips the exit handlers and stdio buffers copied from the test
        // runner.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        // Stays alive so that the parent still finds a running process to ask about.
        pause();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that exits early makes read return 0
    // and the assertion fails, instead of the read blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(child)), 0);
    EXPECT_EQ(process_root_elevation(static_cast<std::uint32_t>(getpid())), 1);
    // The child would otherwise stay in pause(); waitpid then collects it so no zombie is left.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(ExePath, NamesTheRunningProgramAndNothingForAnUnknownProcess) {
    auto own = process_exe_path(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(own.has_value());
    // Tied to the file name of the test binary, so renaming that binary means changing this
    // string.
    EXPECT_EQ(path_basename(*own), "x11_process_info_tests");
    EXPECT_EQ(process_exe_path(0), std::nullopt);
    EXPECT_EQ(process_exe_path(0x7FFFFFFF), std::nullopt);
}

struct FlatpakInfoCase {
    const char* name;
    std::string info;
    std::optional<std::string> id;
};

TEST(FlatpakInfo, GivesTheApplicationNameOnlyWhenItIsAnApplicationId) {
    const FlatpakInfoCase cases[] = {
        {"as Flatpak writes it",
         "[Application]\nname=org.mozilla.firefox\nruntime=runtime/org.freedesktop.Platform/x86_64/23.08\n\n"
         "[Instance]\ninstance-id=3416245113\n",
         "org.mozilla.firefox"},
        {"blanks around the sign and at the ends", "  [Application]\r\n name = org.gnome.Console \r\n",
         "org.gnome.Console"},
        {"a name in another group does not count",
         "[Instance]\nname=org.evil.One\n[Application]\nname=org.good.Two\n", "org.good.Two"},
        {"the group left before the name", "[Application]\nruntime=x\n[Context]\nname=org.a.b\n",
         std::nullopt},
        {"a comment", "[Application]\n# name=org.a.b\n", std::nullopt},
        {"no group", "name=org.a.b\n", std::nullopt},
        {"a path", "[Application]\nname=../../usr/bin/sh\n", std::nullopt},
        {"one part only", "[Application]\nname=firefox\n", std::nullopt},
        {"an empty part", "[Application]\nname=org..firefox\n", std::nullopt},
        {"a part starting with a digit", "[Application]\nname=org.2048.Game\n", std::nullopt},
        {"a slash", "[Application]\nname=org.a/b.c\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const FlatpakInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app_id_of_flatpak_info(c.info), c.id);
    }
    // The name has 6 + 260 = 266 characters and its parts are otherwise well formed, so its length
    // is the ground for refusing it.
    EXPECT_EQ(app_id_of_flatpak_info("[Application]\nname=org.a." + std::string(260, 'x') + "\n"),
              std::nullopt);
}

// A /proc of our own making: "self" is this program, whose root holds a
// stray .flatpak-info; the numbered entries are the processes.
class ProcTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/vornask-proc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        proc_ = pattern;
        namespace fs = std::filesystem;
        const fs::path host = proc_ + "/host-root";
        fs::create_directories(host);
        write(host / ".flatpak-info", "[Application]\nname=org.host.Stray\n");
        fs::create_directories(proc_ + "/self");
        // Sharing our root means that an entry's root link leads to the same folder as this one.
        // Were the stray file consulted for such a process, 1001 would come out as org.host.Stray
        // instead of its executable.
        fs::create_directory_symlink(host, proc_ + "/self/root");
        // A Flatpak program: its own root, its launcher as executable.
        sandboxed(1000, "[Application]\nname=org.mozilla.firefox\n", "/app/bin/launcher");
        // A program of the host, which shares our root.
        process(1001, host, "/usr/bin/gedit");
        // Sandboxes with nothing, or nothing usable, to say.
        sandboxed(1002, std::nullopt, "/usr/bin/bwrap-child");
        sandboxed(1003, "[Application]\nname=../../bin/sh\n", "/usr/bin/odd");
        // A process whose executable we may not read.
        process(1004, host, std::nullopt);
    }

    // remove_all deletes symbolic links without following them, so the targets of the exe links
    // are untouched.
    void TearDown() override { std::filesystem::remove_all(proc_); }

    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    // The exe link may dangle, since its target text is what counts. Without an exe no link is
    // made, which stands in for one that cannot be read.
    void process(std::uint32_t pid, const std::filesystem::path& root,
                 std::optional<std::string> exe) {
        const std::string folder = proc_ + "/" + std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(root, folder + "/root");
        if (exe) std::filesystem::create_symlink(*exe, folder + "/exe");
    }

    // Each sandbox gets a root folder of its own, so it never matches the one behind self/root.
    void sandboxed(std::uint32_t pid, std::optional<std::string> info, std::string exe) {
        const std::string root = proc_ + "/sandbox-" + std::to_string(pid);
        std::filesystem::create_directories(root);
        if (info) write(root + "/.flatpak-info", *info);
        process(pid, root, exe);
    }

    std::string proc_;
};

// An empty shares_our_root means the question has no answer, which differs from false.
struct ProgramCase {
    std::uint32_t pid;
    std::optional<bool> shares_our_root;
    std::optional<std::string> program;
};

TEST_F(ProcTree, AFlatpakProgramIsNamedByItsIdAndAnyOtherByItsExecutable) {
    const ProgramCase cases[] = {
        {1000, false, "org.mozilla.firefox"},
        {1001, true, "/usr/bin/gedit"},
        {1002, false, "/usr/bin/bwrap-child"},
        {1003, false, "/usr/bin/odd"},
        {1004, true, std::nullopt},
        {1005, std::nullopt, std::nullopt},  // gone
        {0, std::nullopt, std::nullopt},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(process_shares_our_root(c.pid, proc_), c.shares_our_root);
        EXPECT_EQ(process_program_path(c.pid, proc_), c.program);
    }
}

// Asks about the live process, so it expects the tests themselves to run outside a Flatpak
// sandbox.
TEST(ProgramPath, ThisProgramOutsideASandboxIsItsExecutable) {
    const auto own = static_cast<std::uint32_t>(getpid());
    EXPECT_EQ(process_shares_our_root(own), true);
    EXPECT_EQ(process_program_path(own), process_exe_path(own));
}

}  // namespace
}  // namespace vornask
