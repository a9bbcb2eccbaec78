/*
 * Checks that work posted to a GtkUiThread runs later, on the thread that turns its GLib main
 * context and in posting order, and that a dead target or a throwing piece of work does not hold
 * up the rest. Each test has a context of its own, so nothing posted runs until turn_until
 * iterates it. Work leaves its mark through record; the tests poll seen to know when to stop
 * turning, then compare the whole list.
 */
#include "platform/gtk/gtk_ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/timer_thread.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

class GtkUiThreadTest : public ::testing::Test {
protected:
    GtkUiThreadTest() : context(g_main_context_new()), ui(std::make_unique<GtkUiThread>(context)) {}
    ~GtkUiThreadTest() override {
        // Members are destroyed only after this body, so without the reset ui would outlive the
        // test's reference to the context.
        ui.reset();
        g_main_context_unref(context);
    }

    // Turns the loop until `done` holds (a minute at most, a safety limit).
    void turn_until(const std::function<bool()>& done) {
        // The iterations do not block, so the limit is still checked when no source ever becomes
        // ready.
        auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(context, FALSE);
    }

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return ran;
    }
    void record(std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
    }

    GMainContext* context;
    std::unique_ptr<GtkUiThread> ui;
    std::mutex mutex;
    std::vector<std::string> ran;
};

TEST_F(GtkUiThreadTest, RunsWorkInTheOrderItWasPostedFromEveryThread) {
    // Posted from the loop's own thread and from another one, interleaved
    // by a hand-over so the order of posting is known.
    ui->post([&] { record("1 here"); });
    std::thread([&] { ui->post([&] { record("2 there"); }); }).join();
    ui->post([&] {
        record("3 here");
        ui->post([&] { record("5 posted while running"); });
    });
    // The loop has not turned yet, so this is queued before item 3 runs and posts item 5; hence 4
    // comes ahead of 5.
    std::thread([&] { ui->post([&] { record("4 there"); }); }).join();
    EXPECT_TRUE(seen().empty()) << "work ran inline";
    turn_until([&] { return seen().size() == 5; });
    EXPECT_EQ(seen(), (std::vector<std::string>{"1 here", "2 there", "3 here", "4 there",
                                                "5 posted while running"}));
}

TEST_F(GtkUiThreadTest, SkipsWorkWhoseTargetIsGone) {
    auto kept = std::make_shared<std::string>("kept");
    auto gone = std::make_shared<std::string>("gone");
    ui->post_to<std::string>(kept, [&](std::string& s) { record(s); });
    ui->post_to<std::string>(gone, [&](std::string& s) { record(s); });
    ui->post([&] { record("end"); });
    // Drops the test's last reference while the work is still queued: a queue that kept its target
    // alive would record "gone".
    gone.reset();
    turn_until([&] { return seen().size() == 2; });
    EXPECT_EQ(seen(), (std::vector<std::string>{"kept", "end"}));
}

TEST_F(GtkUiThreadTest, DelayedWorkRunsOnTheLoop) {
    const std::thread::id loop_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    TimerThread timers;
    std::thread([&] {
        ui->post_after(timers, std::chrono::milliseconds(1), [&] {
            // Set before record, so once seen is not empty the id is there to compare.
            ran_on = std::this_thread::get_id();
            record("timer");
        });
    }).join();
    turn_until([&] { return !seen().empty(); });
    EXPECT_EQ(seen(), std::vector<std::string>{"timer"});
    EXPECT_EQ(ran_on, loop_thread);
}

TEST_F(GtkUiThreadTest, AThrowingWorkIsLoggedAndTheRestStillRuns) {
    LogCapture log;
    ui->post([] { throw std::runtime_error("boom"); });
    ui->post([&] { record("after"); });
    turn_until([&] { return !seen().empty(); });
    EXPECT_EQ(seen(), std::vector<std::string>{"after"});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] 程序出错：ui: boom"});
}

}  // namespace
}  // namespace vornask
