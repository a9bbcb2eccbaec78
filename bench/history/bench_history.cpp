// The history page's search over a full history of 10,000, 100,000 and
// 1,000,000 rows in a WAL file. Each query is timed twice: through
// query_history, and as the reference, the list statement run over every row
// (the search before the indexes). The page asks for the newest 200 matches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#include "core/text.h"
#include "history/history_db.h"
#include "support/temp_history.h"

namespace vornask {
namespace {

constexpr std::uint32_t kPageLimit = 200;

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

constexpr const char* kWholeTableList =
    "SELECT id, created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, stt_ms, "
    "llm_ms, status, error FROM history "
    "WHERE ?1 = '%%' OR final_text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\' "
    "OR app_exe LIKE ?1 ESCAPE '\\' OR lower(app_exe) IN (SELECT value FROM json_each(?3)) "
    "ORDER BY id DESC LIMIT ?2";

struct Fixture : TempHistory {
    explicit Fixture(int rows) { fill(rows); }

    // Straight into the table in one transaction (the indexes follow by their
    // triggers): recording the rows one by one would measure the writer.
    void fill(int rows) {
        std::mt19937 random(20240601);
        auto locked = db->lock();
        auto& conn = locked.connection();
        check(conn.execute_batch("BEGIN"));
        auto insert = conn.prepare(
            "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, selection, "
            "audio_ms, stt_ms, llm_ms, status, error) "
            "VALUES (?1, 'dictation', ?2, ?3, ?4, '', ?5, 300, 500, 'ok', '')");
        if (!insert) throw std::runtime_error(insert.error().message);
        for (int i = 0; i < rows; ++i) {
            std::string text = kPhrases[random() % std::size(kPhrases)];
            text += "，第 " + std::to_string(i) + " 条";
            // One row in ten thousand carries the rare words.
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
};

Fixture& fixture(int rows) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[rows];
    if (!f) f = std::make_unique<Fixture>(rows);
    return *f;
}

struct Query {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> apps;
};

// n copies of `piece`, cut to at most `bytes` bytes at a character's end.
std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
}

const Query kQueries[] = {
    {"empty", "", std::nullopt},
    {"common_word", "build", std::nullopt},
    {"rare_word", "50%", std::nullopt},
    {"no_match", "没有这句话", std::nullopt},
    {"one_chinese_common", "会", std::nullopt},
    {"one_chinese_rare", "扣", std::nullopt},
    {"two_chinese_common", "会议", std::nullopt},
    {"two_chinese_rare", "折扣", std::nullopt},
    {"no_match_with_app_list", "没有这句话", std::vector<std::string>{"wechat"}},
    // Longer than any row: the worst a pasted text can be.
    {"long_100k_a", std::string(100'000, 'a'), std::nullopt},
    {"long_1MiB_percent", std::string(1 << 20, '%'), std::nullopt},
    {"long_1MiB_phrases", repeated(kPhrases[0], 1 << 20), std::nullopt},
    {"long_1MiB_phrases_with_app_list", repeated(kPhrases[0], 1 << 20),
     std::vector<std::string>{"wechat"}},
    // Longer than a phrase lookup takes, and no longer than a row.
    {"long_in_length", "the build is green again after the fix，第 1", std::nullopt},
    {"long_in_length_no_match", "The build is green again after the fix，第 x", std::nullopt},
    // As long as a row, of pieces that every eighth row holds.
    {"row_length", "明天下午三点开会，记得带上季度报告，第 5000 条", std::nullopt},
    {"row_length_no_match", "明天下午三点开会，记得带上季度报告，第 99999999 条", std::nullopt},
};

void BM_Search(benchmark::State& state, const Query& q) {
    HistoryDb& db = *fixture(static_cast<int>(state.range(0))).db;
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = query_history(db, q.text, q.apps, kPageLimit);
        if (!rows) {
            state.SkipWithError(rows.error().c_str());
            return;
        }
        found = rows->size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(found);
}

void BM_WholeTableReference(benchmark::State& state, const Query& q) {
    HistoryDb& db = *fixture(static_cast<int>(state.range(0))).db;
    std::string pattern = "%";
    for (char c : trim(q.text)) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    std::string names = "[";
    if (q.apps)
        for (const auto& n : *q.apps) names += (names.size() > 1 ? ",\"" : "\"") + n + "\"";
    names += "]";
    std::size_t found = 0;
    for (auto _ : state) {
        auto locked = db.lock();
        auto stmt = locked.statement(kWholeTableList);
        if (!stmt) {
            state.SkipWithError(stmt.error().message.c_str());
            return;
        }
        check((*stmt)->bind(1, pattern));
        check((*stmt)->bind(2, std::int64_t{kPageLimit}));
        check((*stmt)->bind(3, names));
        found = 0;
        for (;;) {
            auto more = (*stmt)->step();
            if (!more) {
                // SQLite refuses a LIKE pattern over 50,000 bytes.
                state.SkipWithError(more.error().message.c_str());
                return;
            }
            if (!*more) break;
            benchmark::DoNotOptimize(map_history_row(**stmt));
            ++found;
        }
    }
    state.counters["rows"] = static_cast<double>(found);
}

// The trim after each dictation on a full history: one row in, one row out.
void BM_RecordAtTheLimit(benchmark::State& state) {
    auto rows = static_cast<std::uint32_t>(state.range(0));
    HistoryDb& db = *fixture(static_cast<int>(rows)).db;
    struct NoEvents : EventSink {
        Result<void> emit(PageEvent, std::string, std::optional<std::string>) override {
            return {};
        }
    } events;
    HistoryEntry e;
    e.mode = "dictation";
    e.final_text = e.raw_text = "明天下午三点开会，记得带上季度报告";
    e.app_exe = "code";
    e.status = "ok";
    for (auto _ : state) {
        e.created_at = 1'800'000'000'000;
        record_history(db, rows, e, events);
    }
}

void register_all() {
    for (int rows : {10'000, 100'000, 1'000'000}) {
        for (const Query& q : kQueries) {
            benchmark::RegisterBenchmark((std::string("Search/") + q.name).c_str(), BM_Search, q)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("WholeTableReference/") + q.name).c_str(),
                                         BM_WholeTableReference, q)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("RecordAtTheLimit", BM_RecordAtTheLimit)
            ->Arg(rows)
            ->Unit(benchmark::kMillisecond);
    }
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
