#include "commands/async_frame.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace vornask {
namespace {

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

TEST(TaskPool, RunsBlockingJobsSideBySide) {
    // The first job can only finish once the second has run: with one
    // worker at a time this would never end.
    TaskPool pool;
    std::promise<void> second_ran;
    auto second_ran_future = second_ran.get_future().share();
    std::promise<std::uint64_t> first_done, second_done;
    pool.spawn([&](std::uint64_t id) {
        second_ran_future.wait();
        first_done.set_value(id);
    });
    pool.spawn([&](std::uint64_t id) {
        second_ran.set_value();
        second_done.set_value(id);
    });
    auto first = first_done.get_future();
    auto second = second_done.get_future();
    ASSERT_EQ(first.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(first.get(), 1u);
    EXPECT_EQ(second.get(), 2u);
}

TEST(TaskPool, ABoundedPoolQueuesWhatItCannotStart) {
    TaskPool pool(1);
    std::vector<std::promise<std::uint64_t>> done(5);
    for (auto& d : done) pool.spawn([&d](std::uint64_t id) { d.set_value(id); });
    for (std::size_t i = 0; i < done.size(); ++i) {
        auto f = done[i].get_future();
        ASSERT_EQ(f.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        EXPECT_EQ(f.get(), i + 1);
    }
}

}  // namespace
}  // namespace vornask
