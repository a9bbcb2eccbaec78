// The history searches that are hardest on the row check, in a history of
// 100,000 rows: 200 of them long runs of one character (哈×5000, and
// 哈×2500 啊 哈×2500), one a text of 60,000 bytes, the rest ordinary
// dictations. The page asks for the newest 200 matches; the target for every
// search here is 50 ms. Beside each search, the reference: one pass over every
// row of the same file that only reads its three texts and looks for the
// query's bytes with memmem (glibc's linear Two-Way search) — what a search
// that reads the whole history cannot go below. Opening the file, which
// recounts the rows and the longest text, is timed beside one read of every
// row's texts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "history/history_db.h"
#include "support/temp_history.h"

namespace vornask {
namespace {

constexpr int kRows = 100'000;
constexpr std::uint32_t kPageLimit = 200;
constexpr double kTargetMs = 50;

std::string run_of(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kLongText = run_of("会议", 10'000);  // 60,000 bytes

struct Fixture : TempHistory {
    Fixture() { fill(); }

    // Straight into the table in one transaction; the indexes follow by their
    // triggers. The long rows are spread evenly, the newest of them near the
    // top.
    void fill() {
        const std::string run = run_of("哈", 5000);
        const std::string broken_run = run_of("哈", 2500) + "啊" + run_of("哈", 2500);
        auto locked = db->lock();
        auto& conn = locked.connection();
        check(conn.execute_batch("BEGIN"));
        auto insert = conn.prepare(
            "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, status) "
            "VALUES (?1, 'dictation', ?2, ?3, ?3, 'ok')");
        if (!insert) throw std::runtime_error(insert.error().message);
        for (int i = 0; i < kRows; ++i) {
            std::string text;
            if (i % 500 == 250)
                text = run;
            else if (i % 500 == 0)
                text = broken_run;
            else if (i == kRows / 2 + 1)
                text = "前言" + kLongText + "后记";
            else
                text = "明天下午三点开会，记得带上季度报告，第 " + std::to_string(i) + " 条";
            check(insert->bind(1, std::int64_t{1'700'000'000'000} + i * 60'000LL));
            check(insert->bind(2, std::string_view(i % 3 ? "code" : "wechat")));
            check(insert->bind(3, std::string_view(text)));
            check(insert->run());
            insert->reset();
        }
        check(conn.execute_batch("COMMIT"));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Query {
    const char* name;
    std::string text;
};

const Query kQueries[] = {
    // Held by all 200 long rows.
    {"run_2001_chars", run_of("哈", 2001)},
    // Every piece is in the broken runs, the whole is in none.
    {"run_2001_chars_near_miss", run_of("哈", 2000) + "啊"},
    {"run_2601_chars_near_miss", run_of("哈", 2600) + "啊"},
    {"over_50000_bytes", kLongText},
    // A NUL: no index can look it up, so every row is read until 200 match.
    {"nul_every_row", "哈" + std::string(1, '\0')},
};

void BM_Search(benchmark::State& state, const Query& q) {
    HistoryDb& db = *fixture().db;
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = query_history(db, q.text, std::nullopt, kPageLimit);
        if (!rows) {
            state.SkipWithError(rows.error().c_str());
            return;
        }
        found = rows->size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(found);
    state.counters["target_ms"] = kTargetMs;
}

void BM_MemmemEveryRowReference(benchmark::State& state, const Query& q) {
    HistoryDb& db = *fixture().db;
    std::size_t found = 0;
    for (auto _ : state) {
        auto locked = db.lock();
        auto stmt = locked.statement(
            "SELECT final_text, raw_text, app_exe FROM history ORDER BY id DESC");
        if (!stmt) {
            state.SkipWithError(stmt.error().message.c_str());
            return;
        }
        found = 0;
        while ((*stmt)->step().value_or(false)) {
            for (int column = 0; column < 3; ++column) {
                std::string text = (*stmt)->column_text(column);
                if (::memmem(text.data(), text.size(), q.text.data(), q.text.size())) {
                    ++found;
                    break;
                }
            }
        }
    }
    state.counters["rows"] = static_cast<double>(found);
}

// Opening the file as start-up does, the recount of the rows and of the
// longest text included.
void BM_OpenExistingHistory(benchmark::State& state) {
    const std::string& path = fixture().path;
    for (auto _ : state) {
        auto opened = open_history_db(path);
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(opened);
    }
}

void BM_ReadEveryTextReference(benchmark::State& state) {
    HistoryDb& db = *fixture().db;
    for (auto _ : state) {
        auto locked = db.lock();
        auto stmt = locked.statement("SELECT final_text, raw_text, app_exe FROM history");
        if (!stmt) {
            state.SkipWithError(stmt.error().message.c_str());
            return;
        }
        std::size_t bytes = 0;
        while ((*stmt)->step().value_or(false))
            for (int column = 0; column < 3; ++column) bytes += (*stmt)->column_text(column).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void register_all() {
    for (const Query& q : kQueries) {
        benchmark::RegisterBenchmark((std::string("Search/") + q.name).c_str(), BM_Search, q)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("MemmemEveryRowReference/") + q.name).c_str(),
                                     BM_MemmemEveryRowReference, q)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("OpenExistingHistory", BM_OpenExistingHistory)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadEveryTextReference", BM_ReadEveryTextReference)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace vornask

int main(int argc, char** argv) {
    vornask::register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
