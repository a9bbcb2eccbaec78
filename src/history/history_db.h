#pragma once
// The dictation history: one SQLite connection per process, shared by the
// writer on the processing threads and the history commands, always used
// under its own mutex.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/result.h"
#include "history/history_entry.h"
#include "history/sqlite.h"

namespace vornask {

// The statistics table keeps this much: long enough for "today" in any zone.
inline constexpr std::int64_t kStatsWindowMs = 48LL * 60 * 60 * 1000;

// Where opening the history reads the time and waits between attempts; an
// empty function means the system's.
struct HistoryClock {
    std::function<std::int64_t()> now_ms;  // Unix time in milliseconds
    std::function<void(std::chrono::milliseconds)> sleep;
};

class HistoryDb {
public:
    class Locked;

    // A statement from the connection's cache; it is reset (parameters and
    // progress) when the lease ends, so no read stays open between calls.
    class CachedStatement {
    public:
        explicit CachedStatement(sqlite::Statement& stmt) : stmt_(&stmt) {}
        CachedStatement(CachedStatement&& other) noexcept : stmt_(other.stmt_) {
            other.stmt_ = nullptr;
        }
        CachedStatement& operator=(CachedStatement&&) = delete;
        CachedStatement(const CachedStatement&) = delete;
        ~CachedStatement() {
            if (stmt_) stmt_->reset();
        }
        sqlite::Statement& operator*() const { return *stmt_; }
        sqlite::Statement* operator->() const { return stmt_; }

    private:
        sqlite::Statement* stmt_;
    };

    // Takes a connection that already carries the history schema.
    HistoryDb(std::string path, sqlite::Connection connection);
    HistoryDb(HistoryDb&&) noexcept;
    HistoryDb& operator=(HistoryDb&&) noexcept;
    ~HistoryDb();

    // Holds the mutex for the life of the returned object.
    Locked lock();

    // The file behind the connection; ":memory:" for the in-memory fallback.
    const std::string& path() const;
    bool in_memory() const { return path() == ":memory:"; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

class HistoryDb::Locked {
public:
    sqlite::Connection& connection();
    // Prepared once per connection, keyed by the SQL text.
    sqlite::Expected<CachedStatement> statement(std::string_view sql);

private:
    friend class HistoryDb;
    explicit Locked(State& state);
    State* state_;
    std::unique_lock<std::mutex> guard_;
};

// Opens (creating if needed) the database at `path`, runs the schema and fills
// an empty statistics table from the last 48 hours of history. The file and
// its -wal/-shm companions are readable by their owner only.
Result<HistoryDb> open_history_db(const std::string& path, const HistoryClock& clock = {});

// The same on ":memory:". Throws std::runtime_error("open in-memory database: …")
// if even that fails: the program cannot go on without a history.
HistoryDb open_memory_history_db();

// Start-up: three attempts 300 ms apart; a damaged file is renamed aside with
// its -wal and -shm files and replaced; otherwise the history lives in memory
// for this run. Always returns a usable connection.
HistoryDb open_history_at_startup(const std::string& path, const HistoryClock& clock = {});

// Records one finished dictation (its `id` is ignored) with the statistics row,
// keeping `history_limit` rows, then announces "history-updated". Never fails
// towards the caller: a failed write is rolled back and logged.
void record_history(HistoryDb& db, std::uint32_t history_limit, const HistoryEntry& entry,
                    EventSink& events);

// Keeps the `limit` newest rows by id; returns how many were deleted.
Result<std::uint64_t> prune_history(HistoryDb& db, std::uint32_t limit);

// The same with the limit asked of `current_limit` once the history's lock is
// held: a limit changed while the lock was awaited is the one applied.
Result<std::uint64_t> prune_history_to(HistoryDb& db,
                                       const std::function<std::uint32_t()>& current_limit);

// "history-updated" with a null payload to every window.
Result<void> emit_history_updated(EventSink& events);

// Newest first, at most `limit` rows. An empty (after trimming) query matches
// every row; otherwise a row matches when its final text, raw text or program
// name contains the query literally (ASCII case ignored), or when its
// lower-cased program name is one of `apps`, which widens the search.
Result<std::vector<HistoryEntry>> query_history(HistoryDb& db, std::string_view query,
                                                const std::optional<std::vector<std::string>>& apps,
                                                std::uint32_t limit);

// Reads the twelve columns of the list statement, in table order.
HistoryEntry map_history_row(const sqlite::Statement& row);

// Dictations counted since `since_ms` (Unix ms), from the statistics table.
Result<HistoryStats> history_stats(HistoryDb& db, std::int64_t since_ms);

// Deletes one history row; an unknown id is not an error. Statistics stay.
Result<void> delete_history(HistoryDb& db, std::int64_t id);

// Deletes every history row; the statistics stay, so today's totals survive.
Result<void> clear_history(HistoryDb& db);

}  // namespace vornask
