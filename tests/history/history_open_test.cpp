/*
 * Checks how a history file is opened: its access rights, the first filling of its statistics, and
 * the recovery from files that are damaged or out of reach. open_history_db reports a failure to
 * its caller, while open_history_at_startup hands back a usable database in the failing cases too,
 * either a fresh file or one in memory. A FakeClock fixes the time, so the 48-hour window, the
 * names of files set aside and the pauses between attempts can be compared exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "history/history_db.h"
#include "history_fixture.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using testing::dictation;
using testing::kHour;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// The extra 123 ms show that the names of files set aside drop the fraction: 1700000000123 / 1000
// gives 1700000000.
constexpr std::int64_t kNow = 1'700'000'000'123;  // 1700000000 whole seconds

// A clock fixed at kNow that notes every pause instead of sleeping.
struct FakeClock {
    std::vector<std::chrono::milliseconds> pauses;
    // The second function captures this, so the FakeClock must outlive the clock it handed out and
    // stay where it is.
    HistoryClock clock() {
        return {[] { return kNow; }, [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
    }
};

std::int64_t listed_count(HistoryDb& db) {
    auto rows = query_history(db, "", std::nullopt, 100000);
    EXPECT_TRUE(rows) << rows.error();
    // A failed query gives -1, so it cannot pass for an empty history.
    return rows ? static_cast<std::int64_t>(rows->size()) : -1;
}

// The database is usable: a dictation goes in and comes back out.
void expect_works(HistoryDb& db) {
    RecordingEventSink events;
    std::int64_t before = listed_count(db);
    // The keep limit of 20 must stay above the rows already there. At 20 rows the new one would
    // push out the oldest, and the count would not rise.
    record_history(db, 20, dictation(kNow, "works"), events);
    EXPECT_EQ(listed_count(db), before + 1);
}

// A history file holding `entries` whose statistics table is empty, as a
// database written before that table existed.
void write_without_statistics(const std::string& path, const std::vector<HistoryEntry>& entries) {
    {
        // The inner block closes this connection before another one empties the table. A failed
        // ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        auto db = open_history_db(path);
        ASSERT_TRUE(db) << db.error();
        RecordingEventSink events;
        for (const auto& e : entries) record_history(*db, 20, e, events);
    }
    testing::execute_on_file(path, "DELETE FROM stats;");
}

// A umask of 022 takes no read rights away, so the 0600 must come from the opening itself, even
// for a -shm file that already had 0644.
TEST(OpenHistory, CreatesTheFileReadableByItsOwnerOnly) {
    TempDir dir;
    std::string path = dir.file("history.db");
    testing::write_file(path + "-shm", "");  // left by an earlier run, too open
    ::chmod((path + "-shm").c_str(), 0644);
    ::umask(022);
    auto db = open_history_db(path);
    ASSERT_TRUE(db) << db.error();
    expect_works(*db);
    // The database must still be open here: SQLite normally removes -wal and -shm when the last
    // connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((path + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "history.db" << suffix;
    }
}

TEST(OpenHistory, FillsAnEmptyStatisticsTableFromTheLast48Hours) {
    TempDir dir;
    std::string path = dir.file("history.db");
    ASSERT_NO_FATAL_FAILURE(write_without_statistics(path, {
        dictation(kNow - 49 * kHour, "too old"),
        dictation(kNow - 48 * kHour, "ab", "", "", "ok", 100),
        dictation(kNow - kHour, "", "raw", "", "fallback", 200),
        dictation(kNow - kHour, "failed", "", "", "error", 400),
        dictation(kNow, "你好", "", "", "ok", 800),
    }));

    FakeClock fake;
    auto db = open_history_db(path, fake.clock());
    ASSERT_TRUE(db) << db.error();
    // Three rows count: "ab" adds 2 characters and 100 ms, the fallback row 3 characters of its
    // raw text and 200 ms, "你好" 2 characters (not 6 bytes) and 800 ms. Exactly 48 hours is still
    // inside the window; the 49-hour row and the failed one are left out.
    EXPECT_EQ(history_stats(*db, 0).value(), (HistoryStats{3, 7, 1100}));

    // A table that already has rows is left as it is at the next open.
    auto again = open_history_db(path, fake.clock());
    ASSERT_TRUE(again) << again.error();
    // Adding the rows a second time would give 6, 14 and 2200.
    EXPECT_EQ(history_stats(*again, 0).value(), (HistoryStats{3, 7, 1100}));
}

TEST(OpenHistory, HistoryOlderThan48HoursLeavesTheStatisticsEmpty) {
    TempDir dir;
    std::string path = dir.file("history.db");
    ASSERT_NO_FATAL_FAILURE(write_without_statistics(path, {dictation(kNow - 72 * kHour, "old")}));
    FakeClock fake;
    auto db = open_history_db(path, fake.clock());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(history_stats(*db, 0).value(), (HistoryStats{0, 0, 0}));
    EXPECT_EQ(listed_count(*db), 1);
}

TEST(StartupOpen, AHealthyDatabaseKeepsEveryRow) {
    TempDir dir;
    std::string path = dir.file("history.db");
    for (int run = 0; run < 3; ++run) {
        FakeClock fake;
        LogCapture log;
        HistoryDb db = open_history_at_startup(path, fake.clock());
        EXPECT_EQ(db.path(), path);
        // Each pass adds one row and closes the database at its end, so runs 0, 1 and 2 find 0, 1
        // and 2 rows.
        EXPECT_EQ(listed_count(db), run);
        expect_works(db);
        EXPECT_THAT(log.messages(), IsEmpty());
        EXPECT_THAT(fake.pauses, IsEmpty());
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".broken"), std::string::npos)
            << entry.path();
}

TEST(StartupOpen, AFileThatIsNotADatabaseIsSetAsideAndReplaced) {
    TempDir dir;
    std::string path = dir.file("history.db");
    // These bytes lack the header SQLite looks for, so the file counts as damaged, not as
    // unopenable, and is set aside without a second attempt.
    const std::string garbage(8192, 'x');
    testing::write_file(path, garbage);
    testing::write_file(path + "-wal", "wal bytes");
    testing::write_file(path + "-shm", "shm bytes");

    FakeClock fake;
    LogCapture log;
    HistoryDb db = open_history_at_startup(path, fake.clock());

    EXPECT_EQ(db.path(), path);
    EXPECT_FALSE(db.in_memory());
    EXPECT_THAT(fake.pauses, IsEmpty()) << "a damaged file is not tried again";
    EXPECT_THAT(log.messages(),
                ElementsAre("[ERROR] 历史数据库损坏（file is not a database），旧文件已改名为 "
                            "history.db.broken-1700000000，重新建了一个"));
    EXPECT_EQ(testing::read_file(path + ".broken-1700000000"), garbage);
    // The suffix goes after the whole name, -wal included. A log left in place would lie where
    // SQLite looks for the new database's own.
    EXPECT_EQ(testing::read_file(path + "-wal.broken-1700000000"), "wal bytes");
    // SQLite rebuilds a shared-memory index it cannot read; only the name matters.
    EXPECT_TRUE(fs::exists(path + "-shm.broken-1700000000"));
    EXPECT_EQ(listed_count(db), 0);
    expect_works(db);
}

TEST(StartupOpen, ADamagedFileThatCannotBeMovedLeavesTheHistoryInMemory) {
    TempDir dir;
    std::string path = dir.file("history.db");
    testing::write_file(path, std::string(8192, 'x'));
    // A non-empty folder under the name the file would move to: the rename fails.
    fs::create_directories(path + ".broken-1700000000/occupied");

    FakeClock fake;
    LogCapture log;
    HistoryDb db = open_history_at_startup(path, fake.clock());

    EXPECT_TRUE(db.in_memory());
    // The file keeps its name, so the new database meets the same bytes and fails with the same
    // text before the history goes to memory.
    EXPECT_THAT(log.messages(),
                ElementsAre("[ERROR] 历史数据库损坏（file is not a database），旧文件已改名为 "
                            "history.db.broken-1700000000，重新建了一个",
                            "[ERROR] 新建历史数据库失败（file is not a database），"
                            "这次的历史记录只保存在内存里"));
    EXPECT_EQ(testing::read_file(path), std::string(8192, 'x')) << "the user's file is kept";
    expect_works(db);
}

TEST(StartupOpen, AnUnopenablePathFallsBackToMemoryAfterThreeAttempts) {
    struct Case {
        const char* name;
        std::string relative;
        bool make_directory;
    };
    const Case cases[] = {
        {"the path is a folder", "history.db", true},
        {"the folder does not exist", "missing/history.db", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file(c.relative);
        if (c.make_directory) fs::create_directory(path);

        FakeClock fake;
        LogCapture log;
        HistoryDb db = open_history_at_startup(path, fake.clock());

        EXPECT_TRUE(db.in_memory());
        // Three attempts have two pauses between them and none after the last.
        EXPECT_THAT(fake.pauses, ElementsAre(std::chrono::milliseconds(300),
                                             std::chrono::milliseconds(300)));
        EXPECT_THAT(log.messages(),
                    ElementsAre("[ERROR] 打开历史数据库失败（unable to open database file），"
                                "这次的历史记录只保存在内存里"));
        EXPECT_EQ(fs::is_directory(path), c.make_directory) << "the path is left as it was";
        expect_works(db);
    }
}

TEST(OpenHistory, OpenFailureIsTheDatabasesText) {
    TempDir dir;
    auto db = open_history_db(dir.file("missing/history.db"));
    ASSERT_FALSE(db);
    // The same text appears in brackets in the startup log message above.
    EXPECT_EQ(db.error(), "unable to open database file");
}

}  // namespace
}  // namespace vornask
