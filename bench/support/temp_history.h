#pragma once
// A history database in a temporary folder of its own, for the history
// benchmarks to fill; the folder goes with it.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "history/history_db.h"

namespace vornask {

struct TempHistory {
    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<HistoryDb> db;

    TempHistory() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vornask-bench-history-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        path = (dir / "history.db").string();
        auto opened = open_history_db(path);
        if (!opened) throw std::runtime_error(opened.error());
        db = std::make_unique<HistoryDb>(std::move(*opened));
    }
    ~TempHistory() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempHistory(const TempHistory&) = delete;
    TempHistory& operator=(const TempHistory&) = delete;
};

// A failed step of setting up a benchmark ends it with SQLite's message.
inline void check(const sqlite::Expected<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
}

}  // namespace vornask
