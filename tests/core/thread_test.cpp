/*
 * Exceptions escaping a thread or a guarded call become a text naming it and the cause.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/thread.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

TEST(Panic, AnExceptionEndsOnlyItsThreadAndIsLogged) {
    LogCapture capture;
    auto t = spawn_thread("worker", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t.has_value()) << t.error();
    // The worker writes the log line, so it must end before the messages are read.
    t->join();
    auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "[ERROR] 程序出错：thread 'worker': boom");
}

TEST(Panic, GuardedRunReturnsThePanicText) {
    LogCapture capture;
    EXPECT_EQ(run_guarded("job", [] {}), std::nullopt);
    // An int carries no what() text.
    auto text = run_guarded("task 3", [] { throw 5; });
    EXPECT_EQ(text, "程序出错：task 3: unknown exception");
}

}  // namespace
}  // namespace vornask
