/*
 * Keeps the dictation history and a short window of statistics in one SQLite connection. Opening
 * creates the schema, prepares the search index and fills an empty statistics table; the start-up
 * path adds retries, sets a damaged file aside and falls back to memory. Reads and writes then
 * take a Locked, which holds the mutex, and draw prepared statements from the cache it guards.
 * Recording and clearing each run in one transaction, so a failure part-way is undone as a whole.
 */
#include "history/history_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "core/log.h"
#include "core/text.h"
#include "history/search_index.h"

namespace vornask {

namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;\n"
    "CREATE TABLE IF NOT EXISTS history (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    mode TEXT NOT NULL,\n"
    "    app_exe TEXT NOT NULL DEFAULT '',\n"
    "    raw_text TEXT NOT NULL DEFAULT '',\n"
    "    final_text TEXT NOT NULL DEFAULT '',\n"
    "    selection TEXT NOT NULL DEFAULT '',\n"
    "    audio_ms INTEGER NOT NULL DEFAULT 0,\n"
    "    stt_ms INTEGER NOT NULL DEFAULT 0,\n"
    "    llm_ms INTEGER NOT NULL DEFAULT 0,\n"
    "    status TEXT NOT NULL,\n"
    "    error TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS history_created ON history(created_at DESC);\n"
    "-- 只有时间、字数和录音时长，没有文字：历史只留最近几条时，“今天说了多少”也能算准\n"
    "CREATE TABLE IF NOT EXISTS stats (\n"
    "    created_at INTEGER NOT NULL,\n"
    "    chars INTEGER NOT NULL,\n"
    "    audio_ms INTEGER NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS stats_created ON stats(created_at);\n";

constexpr std::string_view kStatsEmpty = "SELECT NOT EXISTS (SELECT 1 FROM stats)";
// Follows the counting rule of write_entry: final text unless it is empty, then raw text, and no
// rows with status 'error'. The two must agree, or totals would change when the table is refilled.
constexpr std::string_view kStatsBackfill =
    "INSERT INTO stats (created_at, chars, audio_ms) "
    "SELECT created_at, length(CASE WHEN final_text != '' THEN final_text ELSE raw_text END), "
    "audio_ms FROM history WHERE status != 'error' AND created_at >= ?1";
constexpr std::string_view kStatsInsert =
    "INSERT INTO stats (created_at, chars, audio_ms) VALUES (?1, ?2, ?3)";
constexpr std::string_view kStatsExpire = "DELETE FROM stats WHERE created_at < ?1";
constexpr std::string_view kHistoryInsert =
    "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, "
    "stt_ms, llm_ms, status, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// SUM over no rows is NULL, so COALESCE turns an empty period into zeros.
constexpr std::string_view kTotals =
    "SELECT COUNT(*), COALESCE(SUM(chars), 0), COALESCE(SUM(audio_ms), 0) FROM stats "
    "WHERE created_at >= ?1";
constexpr std::string_view kDeleteOne = "DELETE FROM history WHERE id = ?1";

// Three attempts have two pauses between them, 600 ms in all, besides any time SQLite itself waits
// on a lock.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kAttemptPause{300};

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t now_ms(const HistoryClock& clock) {
    return clock.now_ms ? clock.now_ms() : system_now_ms();
}

// A clock or a created_at near the bottom of the range must not overflow.
std::int64_t window_start(std::int64_t t) {
    // The window is 172,800,000 ms, so t = 200,000,000 gives 27,200,000. A t less than one window
    // above the lowest value gives that lowest value instead of wrapping round.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    return t < lowest + kStatsWindowMs ? lowest : t - kStatsWindowMs;
}

// An in-memory database has no file, and a "file:" URI is not a path that chmod could use.
bool is_plain_file_name(const std::string& path) {
    return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as present.
bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The history holds the user's dictations. SQLite creates the -wal and -shm
// files with the main file's mode, so tightening it before the schema's first
// write covers all three; companions left by an older run are tightened too.
void restrict_to_owner(const std::string& path) {
    if (!is_plain_file_name(path)) return;
    for (const std::string& name : {path, path + "-wal", path + "-shm"})
        if (exists_no_follow(name)) ::chmod(name.c_str(), 0600);
}

// Keeps only the message; callers that must tell damage from other failures need the sqlite::Error
// itself.
Result<void> as_result(const sqlite::Expected<void>& r) {
    if (!r) return fail(r.error().message);
    return {};
}

std::string readable_utf8(std::string text) {
    // Program names come from the file system and may be any bytes; the pages
    // need valid UTF-8 to show (and the JSON writer to write) them.
    if (is_valid_utf8(text)) return text;
    return decode_utf8_lossy(text);
}

// Only these two codes let start-up rename the file. A busy or unreadable database is not damage
// and must keep its name.
bool is_damaged(const sqlite::Error& error) {
    return error.primary() == SQLITE_CORRUPT || error.primary() == SQLITE_NOTADB;
}

// Runs at each opening, so every step has to accept a database that is already set up. The tables
// come first because the later steps read them. The backfill runs only while stats has no rows;
// otherwise dictations already counted would be counted twice.
sqlite::Expected<void> prepare_schema(sqlite::Connection& conn, const HistoryClock& clock) {
    if (auto r = conn.execute_batch(kSchema); !r) return r;
    if (auto r = ensure_search_index(conn); !r) return r;
    if (auto r = ensure_longest_text(conn); !r) return r;
    if (auto r = recount_kept_counts(conn); !r) return r;

    auto empty = conn.prepare(kStatsEmpty);
    if (!empty) return unexpected(empty.error());
    auto row = empty->step();
    if (!row) return unexpected(row.error());
    // NOT EXISTS yields 1 when the table has no rows, so a nonzero column means empty.
    bool stats_empty = *row && empty->column_int64(0) != 0;
    // Ends the read before the backfill writes to the same table.
    empty->reset();
    if (!stats_empty) return {};

    auto backfill = conn.prepare(kStatsBackfill);
    if (!backfill) return unexpected(backfill.error());
    if (auto r = backfill->bind(1, window_start(now_ms(clock))); !r) return r;
    return backfill->run();
}

sqlite::Expected<HistoryDb> open_checked(const std::string& path, const HistoryClock& clock) {
    // SQLITE_OPEN_URI lets "file:" names work. SQLITE_OPEN_NOMUTEX turns off SQLite's own lock on
    // the connection, so the connection must be used by one thread at a time, which HistoryDb's
    // mutex ensures.
    auto conn = sqlite::Connection::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!conn) return unexpected(conn.error());
    // Waits up to five seconds for a lock held by another connection before reporting busy.
    conn->set_busy_timeout(5000);
    restrict_to_owner(path);
    if (auto r = prepare_schema(*conn, clock); !r) {
        if (is_damaged(r.error())) {
            // Closing would delete the -wal and -shm files; they belong with
            // the damaged file when it is set aside.
            int persist = 1;
            sqlite3_file_control(conn->get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        }
        return unexpected(r.error());
    }
    return HistoryDb(path, std::move(*conn));
}

// Ends the recursion below once no values are left.
sqlite::Expected<void> bind_all(sqlite::Statement&, int) { return {}; }

// Binds the values left to right: bind_all(stmt, 1, a, b) sets ?1 to a and ?2 to b. The first
// failing bind stops the rest.
template <class T, class... Rest>
sqlite::Expected<void> bind_all(sqlite::Statement& stmt, int index, const T& value,
                                const Rest&... rest) {
    if (auto r = stmt.bind(index, value); !r) return r;
    return bind_all(stmt, index + 1, rest...);
}

// Runs a statement that returns no rows, with its parameters from ?1 on.
template <class... Params>
sqlite::Expected<void> run_cached(HistoryDb::Locked& db, std::string_view sql,
                                  const Params&... params) {
    // The lease resets the statement on each way out, so the next use starts without old
    // parameters.
    auto stmt = db.statement(sql);
    if (!stmt) return unexpected(stmt.error());
    if (auto r = bind_all(**stmt, 1, params...); !r) return r;
    return (*stmt)->run();
}

// The count belongs to the connection's latest change, so it must be read before another statement
// writes and while the lock is held. Widening the limit keeps large unsigned values positive.
sqlite::Expected<std::uint64_t> prune_locked(HistoryDb::Locked& db, std::uint32_t limit) {
    if (auto r = run_cached(db, kPruneBeyond, std::int64_t{limit}); !r) return unexpected(r.error());
    return static_cast<std::uint64_t>(db.connection().changes());
}

// Needs an open transaction around it, as a failure can leave some of its statements done. An
// entry with status "error" is kept in the history but not counted. With a limit of 0 the
// dictation is still counted, no row is inserted, and the prune removes rows left from an earlier,
// higher limit.
sqlite::Expected<void> write_entry(HistoryDb::Locked& db, std::uint32_t history_limit,
                                   const HistoryEntry& e) {
    if (e.status != "error") {
        // Raw text "um hello" with final text "Hello" counts 5 characters, not 8.
        const std::string& counted = e.final_text.empty() ? e.raw_text : e.final_text;
        auto chars = static_cast<std::int64_t>(char_count(counted));
        if (auto r = run_cached(db, kStatsInsert, e.created_at, chars, e.audio_ms); !r) return r;
        // The expiry is measured from this entry's own time, not from the clock.
        if (auto r = run_cached(db, kStatsExpire, window_start(e.created_at)); !r) return r;
    }
    if (history_limit > 0) {
        auto r = run_cached(db, kHistoryInsert, e.created_at, std::string_view(e.mode),
                            std::string_view(e.app_exe), std::string_view(e.raw_text),
                            std::string_view(e.final_text), std::string_view(e.selection),
                            e.audio_ms, e.stt_ms, e.llm_ms, std::string_view(e.status),
                            std::string_view(e.error));
        if (!r) return r;
    }
    if (auto pruned = prune_locked(db, history_limit); !pruned) return unexpected(pruned.error());
    return {};
}

}  // namespace

// Lives on the heap so that moving a HistoryDb leaves the mutex, connection and statements at
// their addresses; a Locked holds a plain pointer to it. A moved-from HistoryDb has no state and
// may only be destroyed or assigned to.
struct HistoryDb::State {
    std::string path;
    std::mutex mutex;
    sqlite::Connection connection;
    // Declared after the connection so the statements are finalised first.
    std::unordered_map<std::string, sqlite::Statement> statements;
};

HistoryDb::HistoryDb(std::string path, sqlite::Connection connection)
    : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->connection = std::move(connection);
}
// These are defaulted here, where State is complete, because unique_ptr needs the full type to
// destroy it.
HistoryDb::HistoryDb(HistoryDb&&) noexcept = default;
HistoryDb& HistoryDb::operator=(HistoryDb&&) noexcept = default;
HistoryDb::~HistoryDb() = default;

// Blocks while another Locked exists. The mutex is not recursive, so a thread holding a Locked
// must release it before calling anything that locks again, such as prune_history or
// history_stats.
HistoryDb::Locked HistoryDb::lock() { return Locked(*state_); }

const std::string& HistoryDb::path() const { return state_->path; }

HistoryDb::Locked::Locked(State& state) : state_(&state), guard_(state.mutex) {}

sqlite::Connection& HistoryDb::Locked::connection() { return state_->connection; }

// A miss prepares the statement and keeps it; a failed prepare is not cached. Map elements keep
// their addresses when the map grows, so adding statements does not disturb earlier leases. Two
// leases of the same SQL would share one statement and its progress, so hold one at a time, and
// release it before the Locked.
sqlite::Expected<HistoryDb::CachedStatement> HistoryDb::Locked::statement(std::string_view sql) {
    std::string key(sql);
    auto it = state_->statements.find(key);
    if (it == state_->statements.end()) {
        auto stmt = state_->connection.prepare(sql, true);
        if (!stmt) return unexpected(stmt.error());
        it = state_->statements.emplace(std::move(key), std::move(*stmt)).first;
    }
    return CachedStatement(it->second);
}

// Makes a single attempt and leaves a damaged file where it is; retries and renaming belong to
// open_history_at_startup.
Result<HistoryDb> open_history_db(const std::string& path, const HistoryClock& clock) {
    auto db = open_checked(path, clock);
    if (!db) return fail(db.error().message);
    return std::move(*db);
}

HistoryDb open_memory_history_db() {
    auto db = open_checked(":memory:", {});
    if (!db) throw std::runtime_error("open in-memory database: " + db.error().message);
    return std::move(*db);
}

HistoryDb open_history_at_startup(const std::string& path, const HistoryClock& clock) {
    sqlite::Error last;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        auto db = open_checked(path, clock);
        if (db) return std::move(*db);
        last = db.error();
        // Waiting cannot mend a damaged file, so the remaining attempts are skipped.
        if (is_damaged(last)) break;
        if (attempt < kAttempts) {
            if (clock.sleep)
                clock.sleep(kAttemptPause);
            else
                std::this_thread::sleep_for(kAttemptPause);
        }
    }

    if (!is_damaged(last)) {
        // The file stays as it is, so the next start tries it again.
        log_error("打开历史数据库失败（" + last.message + "），这次的历史记录只保存在内存里");
        return open_memory_history_db();
    }

    std::int64_t now = now_ms(clock);
    // A clock at 12,345 ms gives the suffix ".broken-12"; a time before 1970 gives 0.
    std::string secs = std::to_string(now < 0 ? 0 : now / 1000);
    // All three names must move together: a -wal file left behind would sit beside the new
    // database under the name SQLite looks for.
    for (const std::string& name : {path, path + "-wal", path + "-shm"}) {
        // A failed rename shows up as a failed reopen below.
        if (exists_no_follow(name)) std::rename(name.c_str(), (name + ".broken-" + secs).c_str());
    }
    log_error("历史数据库损坏（" + last.message + "），旧文件已改名为 history.db.broken-" + secs +
              "，重新建了一个");
    auto fresh = open_checked(path, clock);
    if (fresh) return std::move(*fresh);
    log_error("新建历史数据库失败（" + fresh.error().message + "），这次的历史记录只保存在内存里");
    return open_memory_history_db();
}

void record_history(HistoryDb& db, std::uint32_t history_limit, const HistoryEntry& entry,
                    EventSink& events) {
    // The lambda bounds the lock's life, so the mutex is free again before the failure is logged
    // or the pages are told.
    Result<void> written = [&]() -> Result<void> {
        auto locked = db.lock();
        auto& conn = locked.connection();
        // A deferred transaction takes no lock yet; the first statement that writes asks for it,
        // so a busy database shows up as an error from write_entry.
        if (auto r = conn.execute_batch("BEGIN DEFERRED"); !r) return fail(r.error().message);
        auto r = write_entry(locked, history_limit, entry);
        // A failed COMMIT takes the same way out as a failed write.
        if (r) r = conn.execute_batch("COMMIT");
        if (!r) {
            // Nothing of this dictation may remain; a rollback that finds no
            // open transaction has nothing to undo.
            (void)conn.execute_batch("ROLLBACK");
            return fail(r.error().message);
        }
        return {};
    }();
    if (!written) {
        log_error("写入历史失败：" + written.error());
        return;
    }
    // A page not there to hear it reads the history when it next loads.
    (void)emit_history_updated(events);
}

Result<std::uint64_t> prune_history(HistoryDb& db, std::uint32_t limit) {
    return prune_history_to(db, [limit] { return limit; });
}

Result<std::uint64_t> prune_history_to(HistoryDb& db,
                                       const std::function<std::uint32_t()>& current_limit) {
    auto locked = db.lock();
    // current_limit runs with the history's mutex held, so it must not use the history itself.
    auto pruned = prune_locked(locked, current_limit());
    if (!pruned) return fail(pruned.error().message);
    return *pruned;
}

Result<void> emit_history_updated(EventSink& events) {
    return events.emit_all(PageEvent::history_updated, "null");
}

// Columns are read by position, so a statement passed here must select them in exactly this order;
// columns after the twelfth are ignored. Texts are made valid UTF-8 in the copy only, and the
// stored row keeps its bytes.
HistoryEntry map_history_row(const sqlite::Statement& row) {
    HistoryEntry e;
    e.id = row.column_int64(0);
    e.created_at = row.column_int64(1);
    e.mode = readable_utf8(row.column_text(2));
    e.app_exe = readable_utf8(row.column_text(3));
    e.raw_text = readable_utf8(row.column_text(4));
    e.final_text = readable_utf8(row.column_text(5));
    e.selection = readable_utf8(row.column_text(6));
    e.audio_ms = row.column_int64(7);
    e.stt_ms = row.column_int64(8);
    e.llm_ms = row.column_int64(9);
    e.status = readable_utf8(row.column_text(10));
    e.error = readable_utf8(row.column_text(11));
    return e;
}

// The start is inclusive. Recording expires older rows, so a since_ms further back than the kept
// window gives the totals of what remains.
Result<HistoryStats> history_stats(HistoryDb& db, std::int64_t since_ms) {
    auto locked = db.lock();
    auto stmt = locked.statement(kTotals);
    if (!stmt) return fail(stmt.error().message);
    if (auto r = (*stmt)->bind(1, since_ms); !r) return fail(r.error().message);
    auto row = (*stmt)->step();
    if (!row) return fail(row.error().message);
    HistoryStats stats;
    if (*row) {
        stats.count = (*stmt)->column_int64(0);
        stats.chars = (*stmt)->column_int64(1);
        stats.audio_ms = (*stmt)->column_int64(2);
    }
    return stats;
}

Result<void> delete_history(HistoryDb& db, std::int64_t id) {
    auto locked = db.lock();
    // Outside an explicit transaction the DELETE commits on its own, so there is nothing to roll
    // back.
    return as_result(run_cached(locked, kDeleteOne, id));
}

Result<void> clear_history(HistoryDb& db) {
    auto locked = db.lock();
    auto& conn = locked.connection();
    // IMMEDIATE asks for the write lock at once, so a database busy elsewhere fails here, before
    // anything is cleared.
    if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return fail(r.error().message);
    auto cleared = clear_history_and_index(conn);
    if (cleared) cleared = conn.execute_batch("COMMIT");
    // The failure reported is the one that stopped the clearing; a rollback
    // that fails leaves the open transaction to die with the connection.
    if (!cleared) (void)conn.execute_batch("ROLLBACK");
    return as_result(cleared);
}

}  // namespace vornask
