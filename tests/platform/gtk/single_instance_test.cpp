#include "platform/gtk/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace vornask {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() : context(g_main_context_new()) {
        char pattern[] = "/tmp/vornask-single-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~SingleInstanceTest() override {
        fs::remove_all(dir);
        g_main_context_unref(context);
    }

    // Turns the primary's loop until `done` holds (a minute at most, a
    // safety limit only).
    void turn_loop_until(const std::function<bool()>& done) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A second launch, run on a thread of its own as it would be in its
    // own process.
    struct Launch {
        std::atomic<bool> done{false};
        bool secondary = false;
        std::thread thread;
        ~Launch() {
            if (thread.joinable()) thread.join();
        }
    };
    void launch(Launch& l) {
        l.thread = std::thread([this, &l] {
            auto second = SingleInstance::acquire(dir, "app.test");
            l.secondary = second && second->role() == SingleInstance::Role::secondary &&
                          second->listen_fd() == -1;
            l.done = true;
        });
    }

    // A caller that connects and says nothing.
    int silent_caller() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir + "/app.test.sock";
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    GMainContext* context;
    std::string dir;
};

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheFirst) {
    auto first = SingleInstance::acquire(dir, "app.test");
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role(), SingleInstance::Role::primary);
    EXPECT_EQ(fs::status(dir + "/app.test.sock").permissions() & fs::perms::others_all, fs::perms::none);

    int requests = 0;
    first->serve(context, [&] { ++requests; });
    Launch second;
    launch(second);
    turn_loop_until([&] { return second.done.load(); });
    EXPECT_TRUE(second.secondary);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, SilentCallersDoNotHoldUpALaunch) {
    auto first = SingleInstance::acquire(dir, "app.test");
    ASSERT_TRUE(first) << first.error();
    int requests = 0;
    // Silence is never taken for a request here, so whatever the silent
    // callers get, they got only for being in the queue ahead.
    first->serve(context, [&] { ++requests; }, std::chrono::hours(1));
    std::vector<int> silent;
    for (int i = 0; i < 7; ++i) silent.push_back(silent_caller());

    Launch second;
    launch(second);
    turn_loop_until([&] { return second.done.load() && requests == 1; });
    EXPECT_TRUE(second.secondary);
    EXPECT_EQ(requests, 1);
    for (int fd : silent) {
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a silent caller was answered first";
        EXPECT_EQ(errno, EAGAIN);
        ::close(fd);
    }
}

TEST_F(SingleInstanceTest, ACallerThatStaysSilentCountsOnceItsTimeIsUp) {
    auto first = SingleInstance::acquire(dir, "app.test");
    ASSERT_TRUE(first) << first.error();
    int requests = 0;
    first->serve(context, [&] { ++requests; }, std::chrono::milliseconds(1));
    int fd = silent_caller();
    turn_loop_until([&] { return requests == 1; });
    EXPECT_EQ(requests, 1);
    char reply[8] = {};
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 3);
    EXPECT_STREQ(reply, "ok\n");
    ::close(fd);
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
