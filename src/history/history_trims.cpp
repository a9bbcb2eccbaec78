/*
 * Runs each history trim as a background job that reports removed rows to the event sink and
 * failures to the log.
 */
#include "history/history_trims.h"

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

namespace {

constexpr const char* kTrimFailed = "清理历史记录失败：";

}  // namespace

HistoryTrims::~HistoryTrims() { wait(); }

void HistoryTrims::start(EventSink& events) {
    auto started = trims_.start("history-trim", [this, &events] {
        run_guarded("history-trim", [&] {
            // The limit goes in as an uncalled function; calling it here would read it before the
            // lock is held.
            auto pruned = prune_history_to(db_, current_limit_);
            if (!pruned)
                log_error(kTrimFailed + pruned.error());
            else if (*pruned > 0)
                (void)emit_history_updated(events);  // pages not loaded read it when they load
        });
    });
    // Covers only a job that never started; a failed prune is logged inside the job.
    if (!started) log_error(kTrimFailed + started.error());
}

void HistoryTrims::wait() { trims_.wait(); }

}  // namespace vornask
