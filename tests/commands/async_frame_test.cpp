/*
 * Checks that the text for a crashed task gives its number and, for a standard exception or a
 * string, the escaped message.
 */
#include "commands/async_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vornask {
namespace {

// Throws and catches the value, since that gives an exception_ptr for non-standard types too.
std::exception_ptr thrown(auto value) {
    try {
        throw value;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(TaskPanicText, QuotesTheMessageOrLeavesItOut) {
    EXPECT_EQ(task_panic_text(3, thrown(std::runtime_error("boom"))),
              "task 3 panicked with message \"boom\"");
    EXPECT_EQ(task_panic_text(12, thrown(std::runtime_error("a\"b\\c\nd\x01"))),
              "task 12 panicked with message \"a\\\"b\\\\c\\nd\\u{1}\"");
    EXPECT_EQ(task_panic_text(4, thrown(std::string("text"))),
              "task 4 panicked with message \"text\"");
    EXPECT_EQ(task_panic_text(5, thrown(17)), "task 5 panicked");
}

}  // namespace
}  // namespace vornask
