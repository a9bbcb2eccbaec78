// The number of rows and the longest text that the history keeps beside its
// rows can be set wrong by another program (a sync or repair tool, a script).
// Neither may cost a row: the trim deletes exactly what the keep limit asks,
// and after the next opening every search finds every row again.
#include <gtest/gtest.h>

#include <optional>

#include "history/history_db.h"
#include "history_fixture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using testing::dictation;
using testing::TempDir;

constexpr std::uint32_t kLimit = 10;
const std::string kLongest(200, 'L');

class KeptCounts : public ::testing::Test {
protected:
    // A new file of ten rows, at the limit; the fourth holds the longest text.
    void start_afresh() {
        db.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        reopen();
        for (int i = 1; i <= 10; ++i) record(i == 4 ? kLongest : "row " + std::to_string(i));
    }

    void reopen() {
        db.reset();
        auto opened = open_history_db(path);
        ASSERT_TRUE(opened) << opened.error();
        db.emplace(std::move(*opened));
    }

    void record(const std::string& text) {
        record_history(*db, kLimit, dictation(++t, text), events);
    }

    std::vector<std::int64_t> ids(const std::string& query) {
        auto rows = query_history(*db, query, std::nullopt, 100);
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::int64_t> out;
        for (const auto& r : rows.value_or(std::vector<HistoryEntry>{})) out.push_back(r.id);
        return out;
    }

    // One integer row in each count table, as another connection reads it.
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> stored_counts() {
        auto conn = sqlite::Connection::open(path);
        EXPECT_TRUE(conn);
        auto read = [&](const char* table) -> std::optional<std::int64_t> {
            auto stmt = conn->prepare(std::string("SELECT COUNT(*), typeof(max(n)), max(n) FROM ") + table);
            if (!stmt || !stmt->step().value_or(false)) return std::nullopt;
            if (stmt->column_int64(0) != 1 || stmt->column_text(1) != "integer") return std::nullopt;
            return stmt->column_int64(2);
        };
        return {read("history_size"), read("history_longest")};
    }

    TempDir dir;
    std::string path = dir.file("history.db");
    std::optional<HistoryDb> db;
    RecordingEventSink events;
    std::int64_t t = 1'700'000'000'000;
};

// The changes of the counts that another program can make.
const struct Edit {
    const char* name;
    const char* sql;
} kEdits[] = {
    {"row count raised by 1000", "UPDATE history_size SET n = n + 1000;"},
    {"row count lowered", "UPDATE history_size SET n = 3;"},
    {"row count deleted", "DELETE FROM history_size;"},
    {"row count not a number", "UPDATE history_size SET n = 'abc';"},
    {"a second row count", "INSERT INTO history_size (n) VALUES (0);"},
    {"longest text lowered", "UPDATE history_longest SET n = 5;"},
    {"longest text deleted", "DELETE FROM history_longest;"},
    {"longest text not a number", "UPDATE history_longest SET n = 'abc';"},
    {"a second longest text", "INSERT INTO history_longest (n) VALUES (0);"},
    {"ten rows replaced without the delete trigger",
     "PRAGMA recursive_triggers = OFF;"
     "INSERT OR REPLACE INTO history (id, created_at, mode, app_exe, raw_text, final_text, status) "
     "SELECT id, created_at, mode, app_exe, raw_text, final_text, status FROM history;"},
};

TEST_F(KeptCounts, TheTrimDeletesOnlyWhatTheLimitAsksWhateverTheCounts) {
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        start_afresh();
        testing::execute_on_file(path, edit.sql);
        // One dictation at the limit takes the oldest row, and only that.
        record("one more");
        EXPECT_EQ(ids(""), (std::vector<std::int64_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
        auto pruned = prune_history(*db, 4);
        ASSERT_TRUE(pruned) << pruned.error();
        EXPECT_EQ(*pruned, 6u);
        EXPECT_EQ(ids(""), (std::vector<std::int64_t>{11, 10, 9, 8}));
    }
}

TEST_F(KeptCounts, OpeningRecountsThemSoEverySearchFindsEveryRow) {
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        start_afresh();
        testing::execute_on_file(path, edit.sql);
        reopen();
        EXPECT_EQ(stored_counts(), std::pair(std::optional<std::int64_t>(10),
                                             std::optional<std::int64_t>(200)));
        EXPECT_EQ(ids(kLongest), (std::vector<std::int64_t>{4}));
        EXPECT_EQ(ids(kLongest.substr(1) + "x"), (std::vector<std::int64_t>{}));
        record("one more");
        EXPECT_EQ(ids("").size(), kLimit);
    }
}

// Clearing sets both counts from nothing, whatever became of them.
TEST_F(KeptCounts, ClearingRestoresThemDuringTheRun) {
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        start_afresh();
        testing::execute_on_file(path, edit.sql);
        ASSERT_TRUE(clear_history(*db));
        EXPECT_EQ(stored_counts(), std::pair(std::optional<std::int64_t>(0),
                                             std::optional<std::int64_t>(0)));
        record(kLongest + "!");
        EXPECT_EQ(ids(kLongest + "!"), (std::vector<std::int64_t>{11}));
    }
}

// A bound missing, not a number, not above zero or one of two is unknown, not
// zero: a search during the same run still finds the longest row.
TEST_F(KeptCounts, AnUnknownLongestTextHidesNoRow) {
    for (const char* sql : {"DELETE FROM history_longest;", "UPDATE history_longest SET n = 'abc';",
                            "INSERT INTO history_longest (n) VALUES (0);",
                            "UPDATE history_longest SET n = 0;",
                            "UPDATE history_longest SET n = -1;"}) {
        SCOPED_TRACE(sql);
        start_afresh();
        testing::execute_on_file(path, sql);
        EXPECT_EQ(ids(kLongest), (std::vector<std::int64_t>{4}));
    }
}

}  // namespace
}  // namespace vornask
