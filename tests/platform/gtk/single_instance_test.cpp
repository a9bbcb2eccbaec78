/*
 * Checks that a second launch with the same folder and name reaches the first, and that a leftover
 * socket file does not block a new primary. Each fixture test gets its own temporary folder, so
 * their locks and sockets never meet. The last test changes the process environment instead.
 */
#include "platform/gtk/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace vornask {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() {
        char pattern[] = "/tmp/vornask-single-XXXXXX";
        // mkdtemp writes the chosen name over the Xs, so the pattern must be a writable array.
        dir = mkdtemp(pattern);
    }
    ~SingleInstanceTest() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheFirst) {
    auto first = SingleInstance::acquire(dir, "app.test");
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role(), SingleInstance::Role::primary);
    EXPECT_EQ(fs::status(dir + "/app.test.sock").permissions() & fs::perms::others_all, fs::perms::none);

    std::atomic<int> requests{0};
    // The poll gives up after 60 s, so a second launch that never connects leaves the count at 0.
    std::thread server([&] {
        pollfd p{first->listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 60'000) > 0 && first->accept_request()) ++requests;
    });
    auto second = SingleInstance::acquire(dir, "app.test");
    // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread not
    // yet joined ends the program.
    server.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->role(), SingleInstance::Role::secondary);
    EXPECT_EQ(second->listen_fd(), -1);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsReplaced) {
    {
        auto gone = SingleInstance::acquire(dir, "app.test");
        ASSERT_TRUE(gone);
    }  // the lock goes with it; the socket file stays behind
    ASSERT_TRUE(fs::exists(dir + "/app.test.sock"));
    auto next = SingleInstance::acquire(dir, "app.test");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->role(), SingleInstance::Role::primary);
}

TEST(UserRuntimeDir, FallsBackToAPrivateFolderOfTheUser) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied now because setenv may invalidate the pointer from getenv; afterwards `saved` only
    // tells whether the variable was set.
    std::string restore = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/test-runtime", 1);
    EXPECT_EQ(user_runtime_dir().value(), "/run/user/test-runtime");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);  // only absolute paths count
    auto fallback = user_runtime_dir();
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, "/tmp/com.zorvik.win-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::stat(fallback->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vornask
