#pragma once
// What the program keeps on disk, as start-up reads it.
#include <filesystem>
#include <future>

#include "core/result.h"
#include "history/history_db.h"
#include "settings/session.h"
#include "settings/settings.h"

namespace vornask {

struct StoredData {
    std::filesystem::path dir;
    Settings settings;
    HistoryDb history;
    Session session;
};

// The data folder; the settings, repaired when they must be, always usable;
// the history, in memory when the file cannot be used; the login kept from an
// earlier run, if any.
Result<StoredData> read_stored_data();

// Reads them on a thread of its own, so start-up goes on meanwhile; on this
// one when no thread can be started.
std::future<Result<StoredData>> start_reading_stored_data();

}  // namespace vornask
