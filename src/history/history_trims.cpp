#include "history/history_trims.h"

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

namespace {

constexpr const char* kTrimFailed = "清理历史记录失败：";

}  // namespace

HistoryTrims::~HistoryTrims() { wait(); }

void HistoryTrims::start(EventSink& events) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    auto ended = [this] {
        std::lock_guard lock(mutex_);
        --running_;
        ended_.notify_all();
    };
    auto started = start_detached_thread("history-trim", [this, &events, ended] {
        run_guarded("history-trim", [&] {
            auto pruned = prune_history_to(db_, current_limit_);
            if (!pruned)
                log_error(kTrimFailed + pruned.error());
            else if (*pruned > 0)
                (void)emit_history_updated(events);  // pages not loaded read it when they load
        });
        ended();
    });
    if (!started) {
        ended();
        log_error(kTrimFailed + started.error());
    }
}

void HistoryTrims::wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace vornask
