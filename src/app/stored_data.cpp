/*
 * Loads the settings, history and login from the data folder, either on the caller's thread or as
 * a background job whose future carries the result; only a failure to get the folder itself ends
 * the read with an error.
 */
#include "app/stored_data.h"

#include <memory>

#include "core/background_jobs.h"
#include "settings/account_file.h"
#include "settings/data_dir.h"
#include "settings/settings_store.h"

namespace vornask {

Result<StoredData> read_stored_data() {
    auto dir = TRY(ensure_data_dir());
    Settings settings = load_settings_file(dir / "settings.json");
    HistoryDb history = open_history_at_startup((dir / "history.db").string());
    Session session = read_session_file(dir / "account.json");
    return StoredData{std::move(dir), std::move(settings), std::move(history), std::move(session)};
}

std::future<Result<StoredData>> start_reading_stored_data() {
    auto reading = std::make_shared<std::packaged_task<Result<StoredData>()>>(read_stored_data);
    auto read = reading->get_future();
    // The job shares the task instead of owning it, so the task is still there to run here when
    // the job is refused; either way the future gets its result.
    if (!program_jobs().start("stored-data", [reading] { (*reading)(); })) (*reading)();
    return read;
}

}  // namespace vornask
