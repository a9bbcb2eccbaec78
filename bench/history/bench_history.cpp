// The history page's search over a full history: 100,000 rows in a WAL file,
// searched for a rare word (every row is read), a common word (the newest 200
// matches are enough), a program from the app list, and the empty query, which
// only reads the newest 200 rows and is the reference the others compare with.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "history/history_db.h"

namespace vornask {
namespace {

constexpr int kRows = 100'000;
constexpr std::uint32_t kPageLimit = 200;  // what the history page asks for

const char* const kPhrases[] = {
    "明天下午三点开会，记得带上季度报告",
    "帮我把这段话翻译成英文",
    "The build is green again after the fix",
    "今天的会议纪要已经发到群里了",
    "请把价格调低 10 个百分点",
    "Let's move the review to Thursday morning",
    "晚上一起吃饭吗",
    "git rebase main and push the branch",
};
const char* const kApps[] = {"wechat", "code", "firefox-esr", "gnome-terminal-server",
                             "WINWORD.EXE", "obsidian", "telegram-desktop", "libreoffice"};

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<HistoryDb> db;

    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vornask-bench-history-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        auto opened = open_history_db((dir / "history.db").string());
        if (!opened) throw std::runtime_error(opened.error());
        db = std::make_unique<HistoryDb>(std::move(*opened));
        fill();
    }
    ~Fixture() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Straight into the table in one transaction: recording 100,000 dictations
    // one by one would measure the writer, not the search.
    void fill() {
        std::mt19937 random(20240601);
        auto locked = db->lock();
        auto& conn = locked.connection();
        check(conn.execute_batch("BEGIN"));
        auto insert = conn.prepare(
            "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, selection, "
            "audio_ms, stt_ms, llm_ms, status, error) "
            "VALUES (?1, 'dictation', ?2, ?3, ?4, '', ?5, 300, 500, 'ok', '')");
        if (!insert) throw std::runtime_error(insert.error().message);
        for (int i = 0; i < kRows; ++i) {
            std::string text = kPhrases[random() % std::size(kPhrases)];
            text += "，第 " + std::to_string(i) + " 条";
            // One row in ten thousand carries the rare word.
            if (i % 10'000 == 5'000) text += "，折扣 50%";
            check(insert->bind(1, std::int64_t{1'700'000'000'000} + i * 60'000LL));
            check(insert->bind(2, std::string_view(kApps[random() % std::size(kApps)])));
            check(insert->bind(3, std::string_view(text)));
            check(insert->bind(4, std::string_view(text)));
            check(insert->bind(5, std::int64_t(1000 + random() % 9000)));
            check(insert->run());
            insert->reset();
        }
        check(conn.execute_batch("COMMIT"));
    }

    static void check(const sqlite::Expected<void>& r) {
        if (!r) throw std::runtime_error(r.error().message);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run_query(benchmark::State& state, std::string_view query,
               std::optional<std::vector<std::string>> apps) {
    HistoryDb& db = *fixture().db;
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = query_history(db, query, apps, kPageLimit);
        if (!rows) {
            state.SkipWithError(rows.error().c_str());
            return;
        }
        found = rows->size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(found);
}

void BM_EmptyQueryReference(benchmark::State& state) { run_query(state, "", std::nullopt); }
void BM_SearchRareWord(benchmark::State& state) { run_query(state, "50%", std::nullopt); }
void BM_SearchCommonWord(benchmark::State& state) { run_query(state, "会议", std::nullopt); }
void BM_SearchWithAppList(benchmark::State& state) {
    run_query(state, "没有这句话", std::vector<std::string>{"wechat"});
}

BENCHMARK(BM_EmptyQueryReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWithAppList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornask

BENCHMARK_MAIN();
