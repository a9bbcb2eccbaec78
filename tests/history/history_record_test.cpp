/*
 * Checks the write side of the dictation history: what a recorded dictation stores, counts, trims
 * and announces, and what deleting, clearing and pruning leave behind. Most tests write entries to
 * an in-memory database, then read rows back through listed() and statistics through totals(), and
 * compare the event sink with the announcements expected. Rows and statistics are checked apart
 * because they live apart: removing rows leaves the totals, and the 48-hour expiry touches only
 * the totals. The failed-write test uses a file instead, so that a trigger can be planted in it
 * from outside.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "history/history_db.h"
#include "history_fixture.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using testing::dictation;
using testing::kHour;
using testing::final_texts;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// In milliseconds. Many entries share this one time and must still be listed newest first, so the
// order cannot rest on the time alone.
constexpr std::int64_t kNoon = 1'700'000'000'000;

// An empty query matches every row, and 1000 is above the 100 rows the largest test here writes. A
// failed query marks the test failed and yields an empty list, so the caller can go on.
std::vector<std::string> listed(HistoryDb& db) {
    auto rows = query_history(db, "", std::nullopt, 1000);
    EXPECT_TRUE(rows) << rows.error();
    return final_texts(rows.value_or(std::vector<HistoryEntry>{}));
}

HistoryStats totals(HistoryDb& db, std::int64_t since = 0) {
    auto stats = history_stats(db, since);
    EXPECT_TRUE(stats) << stats.error();
    // Real totals are never negative, so a failed query cannot pass for an empty history.
    return stats.value_or(HistoryStats{-1, -1, -1});
}

TEST(RecordHistory, KeepsRowsAndCountsStatistics) {
    struct Step {
        HistoryEntry entry;
        // Set per step, so a case can lower the limit between two writes.
        std::uint32_t limit;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> rows;  // newest first
        HistoryStats stats;
    };
    // In the first case 5 is the characters of the final text: it has 15 bytes in UTF-8, and its
    // raw text has 6 characters. With limit 3, five writes leave rows 5, 4 and 3, but the totals
    // still count all five.
    const Case cases[] = {
        {"a dictation adds a row and counts its final text's characters",
         {{dictation(kNoon, "你好，世界", "ni hao"), 20}},
         {"你好，世界"},
         {1, 5, 1000}},
        {"an empty final text counts the raw text",
         {{dictation(kNoon, "", "hello"), 20}},
         {""},
         {1, 5, 1000}},
        {"an error keeps its row but adds no statistics",
         {{dictation(kNoon, "", "", "", "error"), 20}},
         {""},
         {0, 0, 0}},
        {"a fallback counts",
         {{dictation(kNoon, "ab", "", "", "fallback", 700), 20}},
         {"ab"},
         {1, 2, 700}},
        {"the limit keeps the newest rows",
         {{dictation(kNoon, "1"), 3},
          {dictation(kNoon, "2"), 3},
          {dictation(kNoon, "3"), 3},
          {dictation(kNoon, "4"), 3},
          {dictation(kNoon, "5"), 3}},
         {"5", "4", "3"},
         {5, 5, 5000}},
        {"limit 0 keeps no row, removes older ones, and still counts",
         {{dictation(kNoon, "1"), 20}, {dictation(kNoon, "2"), 20}, {dictation(kNoon, "3"), 0}},
         {},
         {3, 3, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryDb db = open_memory_history_db();
        RecordingEventSink events;
        for (const auto& step : c.steps) record_history(db, step.limit, step.entry, events);
        EXPECT_THAT(listed(db), ElementsAreArray(c.rows));
        EXPECT_EQ(totals(db), c.stats);
        // One announcement per committed dictation, also when no row was kept.
        EXPECT_EQ(events.events(), std::vector<RecordedEvent>(c.steps.size(),
                                                              {"history-updated", "null", {}}));
    }
}

TEST(RecordHistory, StatisticsOlderThan48HoursGoAtTheNextWrite) {
    struct Case {
        const char* name;
        std::int64_t later;  // when the second dictation happens
        std::int64_t counted;
    };
    // An entry's age is measured against the time of the dictation being written, not the clock,
    // which is why fixed times work here. The cutoff itself still counts; one millisecond before
    // it does not.
    const Case cases[] = {
        {"47 hours later both count", kNoon + 47 * kHour, 2},
        {"exactly 48 hours later both count", kNoon + 48 * kHour, 2},
        {"48 hours and 1 ms later the first is gone", kNoon + 48 * kHour + 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryDb db = open_memory_history_db();
        RecordingEventSink events;
        record_history(db, 20, dictation(kNoon, "first"), events);
        record_history(db, 20, dictation(c.later, "second"), events);
        EXPECT_EQ(totals(db).count, c.counted);
        // The history rows themselves are never expired.
        EXPECT_THAT(listed(db), ElementsAre("second", "first"));
    }
}

TEST(RecordHistory, ExpiryAtTheBottomOfTheTimeRangeDoesNotOverflow) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    // Taking 48 hours from the smallest int64 would be signed overflow, which is undefined in C++.
    // The entry must also survive its own expiry pass.
    record_history(db, 20, dictation(std::numeric_limits<std::int64_t>::min(), "early"), events);
    // The default since of 0 would leave this entry out.
    EXPECT_EQ(totals(db, std::numeric_limits<std::int64_t>::min()).count, 1);
}

TEST(HistoryCommands, DeletingAndClearingLeaveTodaysTotals) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    for (const char* text : {"one", "two", "three"}) record_history(db, 20, dictation(kNoon, text), events);
    auto rows = query_history(db, "two", std::nullopt, 20);
    // The size is asserted because the first row is dereferenced below.
    ASSERT_TRUE(rows && rows->size() == 1u);
    // Drops the three announcements of the setup, so the last check sees only what the commands
    // send.
    events.clear();

    ASSERT_TRUE(delete_history(db, (*rows)[0].id));
    EXPECT_THAT(listed(db), ElementsAre("three", "one"));
    EXPECT_TRUE(delete_history(db, 987654)) << "an unknown id is not an error";
    EXPECT_THAT(listed(db), ElementsAre("three", "one"));

    ASSERT_TRUE(clear_history(db));
    EXPECT_THAT(listed(db), IsEmpty());
    // 3 + 3 + 5 characters make 11. The bound is inclusive: entries at exactly kNoon count, and
    // from kNoon + 1 none do.
    EXPECT_EQ(totals(db, kNoon), (HistoryStats{3, 11, 3000}));
    EXPECT_EQ(totals(db, kNoon + 1), (HistoryStats{0, 0, 0})) << "since in the future";
    EXPECT_THAT(events.events(), IsEmpty()) << "the commands announce nothing themselves";
}

TEST(HistoryCommands, PruneReportsHowManyRowsWent) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    for (int i = 1; i <= 12; ++i) record_history(db, 20, dictation(kNoon, std::to_string(i)), events);

    // Each pair is a limit and the rows it should remove, applied in turn to the same 12 rows: 20
    // removes none, 5 removes 7, 5 again none, and 0 the last 5.
    const std::pair<std::uint32_t, std::uint64_t> steps[] = {{20, 0}, {5, 7}, {5, 0}, {0, 5}};
    for (auto [limit, deleted] : steps) {
        auto pruned = prune_history(db, limit);
        ASSERT_TRUE(pruned) << pruned.error();
        EXPECT_EQ(*pruned, deleted) << "limit " << limit;
    }
    EXPECT_THAT(listed(db), IsEmpty());
    EXPECT_EQ(totals(db).count, 12);
}

TEST(RecordHistory, AFailedWriteLeavesNothingAndAnnouncesNothing) {
    // Declared before db, so db is destroyed before the directory object.
    testing::TempDir dir;
    std::string path = dir.file("history.db");
    auto opened = open_history_db(path);
    ASSERT_TRUE(opened) << opened.error();
    HistoryDb db = std::move(*opened);
    RecordingEventSink events;
    record_history(db, 20, dictation(kNoon, "kept"), events);
    events.clear();

    // The statistics row goes in first; the history row then fails.
    testing::execute_on_file(path,
                             "CREATE TRIGGER refuse BEFORE INSERT ON history "
                             "BEGIN SELECT RAISE(ABORT, 'disk refused the row'); END;");
    {
        LogCapture log;
        record_history(db, 20, dictation(kNoon, "lost"), events);
        EXPECT_THAT(log.messages(), ElementsAre("[ERROR] 写入历史失败：disk refused the row"));
    }
    EXPECT_THAT(events.events(), IsEmpty());
    EXPECT_THAT(listed(db), ElementsAre("kept"));
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
    // statistics row disappears only if record_history rolls back.
    EXPECT_EQ(totals(db).count, 1) << "the statistics row was rolled back too";

    // No transaction is left open: the next dictation is written normally.
    testing::execute_on_file(path, "DROP TRIGGER refuse;");
    record_history(db, 20, dictation(kNoon, "next"), events);
    EXPECT_THAT(listed(db), ElementsAre("next", "kept"));
    EXPECT_EQ(testing::count_rows(path, "stats"), 2);
    // Just the one for "next": the list was cleared after "kept", and "lost" announced nothing.
    EXPECT_EQ(events.names(), std::vector<std::string>{"history-updated"});
}

TEST(RecordHistory, ALostAnnouncementDoesNotUndoTheWrite) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    events.fail_with("window gone");
    LogCapture log;
    // The sink fails, yet the row must stay and the log must stay empty: a lost announcement is
    // not reported as a failed write.
    record_history(db, 20, dictation(kNoon, "kept"), events);
    EXPECT_THAT(listed(db), ElementsAre("kept"));
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(RecordHistory, WritersOnSeveralThreadsShareTheConnection) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    std::vector<std::thread> threads;
    // Four threads of 25 writes make 100, well under the limit of 1000, so any shortfall is a lost
    // write and not trimming. Each thread copies t, since the loop changes it while the threads
    // run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                record_history(db, 1000, dictation(kNoon, "t" + std::to_string(t)), events);
                (void)query_history(db, "t", std::nullopt, 5);
            }
        });
    // Joined before the checks, so that the counts are final.
    for (auto& th : threads) th.join();
    EXPECT_EQ(totals(db).count, 100);
    EXPECT_EQ(listed(db).size(), 100u);
    EXPECT_EQ(events.events().size(), 100u);
}

}  // namespace
}  // namespace vornask
