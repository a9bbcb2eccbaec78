#include "platform/gtk/quit_signals.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace vornask {
namespace {

void (*disposition(int number))(int) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

// Each signal, a repeated one too, reaches the handler from the loop, and
// the process lives on; once the watch is gone the signals end it again.
TEST(QuitSignals, EachSignalRunsTheHandlerFromTheLoop) {
    const struct {
        int number;
        const char* name;
    } sent[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGTERM, "SIGTERM"}};
    // Whatever the test was started with (a script's background job ignores
    // SIGINT), each signal starts at its default.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    struct sigaction before[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sigaction(sent[i].number, &standard, &before[i]), 0);
    std::vector<std::string> seen, expected;
    {
        QuitSignals watch([&](std::string_view name) { seen.emplace_back(name); });
        for (const auto& signal : sent) {
            expected.emplace_back(signal.name);
            ASSERT_EQ(raise(signal.number), 0);
            // Never from inside the signal handler itself.
            EXPECT_EQ(seen.size(), expected.size() - 1) << signal.name;
            while (seen.size() < expected.size()) g_main_context_iteration(nullptr, TRUE);
        }
    }
    EXPECT_EQ(seen, expected);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) EXPECT_EQ(disposition(number), SIG_DFL) << number;
    for (int i = 0; i < 3; ++i) sigaction(sent[i].number, &before[i], nullptr);
}

// nohup, or a script's background job: the program was meant to outlive
// the signal, so it is left ignored, the others watched all the same.
TEST(QuitSignals, ASignalIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    {
        QuitSignals watch([](std::string_view) {});
        EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
        EXPECT_NE(disposition(SIGTERM), SIG_DFL);
        EXPECT_NE(disposition(SIGINT), SIG_DFL);
    }
    EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
    sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace vornask
