#pragma once
// Small helpers shared by the history tests: a private temporary folder, a
// dictation record, and a second, independent connection to look at a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "history/sqlite.h"
#include "support/temp_dir.h"

namespace vornask::testing {

// An hour in the history's milliseconds.
constexpr std::int64_t kHour = 3600 * 1000;

// Its history databases sit in a folder of their own.
class TempDir : public ::vornask::TempDir {
public:
    TempDir() : ::vornask::TempDir("vornask-history") {}
};

inline HistoryEntry dictation(std::int64_t created_at, std::string final_text,
                              std::string raw_text = "", std::string app_exe = "",
                              std::string status = "ok", std::int64_t audio_ms = 1000) {
    HistoryEntry e;
    e.created_at = created_at;
    e.mode = "dictation";
    e.app_exe = std::move(app_exe);
    e.raw_text = raw_text.empty() ? final_text : std::move(raw_text);
    e.final_text = std::move(final_text);
    e.audio_ms = audio_ms;
    e.stt_ms = 200;
    e.llm_ms = 300;
    e.status = std::move(status);
    return e;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs SQL on a file through a connection of its own, as another program or a
// damaged disk would see it.
inline void execute_on_file(const std::string& path, const std::string& sql) {
    auto conn = sqlite::Connection::open(path);
    ASSERT_TRUE(conn) << conn.error().message;
    auto r = conn->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().message;
}

inline std::int64_t count_rows(const std::string& path, const std::string& table) {
    auto conn = sqlite::Connection::open(path);
    if (!conn) return -1;
    auto stmt = conn->prepare("SELECT COUNT(*) FROM " + table);
    if (!stmt || !stmt->step()) return -1;
    return stmt->column_int64(0);
}

inline std::vector<std::string> final_texts(const std::vector<HistoryEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.final_text);
    return out;
}

}  // namespace vornask::testing
