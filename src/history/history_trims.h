#pragma once
// Trims of the history to a lowered keep limit, each on a thread of its own,
// so that whoever asks for one (the save of the settings, on the UI thread)
// never waits for the history's lock, which a long search or a writer may
// hold. A trim reads the keep limit only once it holds that lock: the limit
// may have been raised again while it waited, and rows added that the raised
// limit keeps. Reading it then, every trim applies the same limit whatever
// their order.
#include <cstdint>
#include <functional>

#include "core/background_jobs.h"
#include "core/event_sink.h"
#include "history/history_db.h"

namespace vornask {

class HistoryTrims {
public:
    // `current_limit` gives the keep limit in force; it is called on the
    // trims' threads, with the history's lock held.
    HistoryTrims(HistoryDb& db, std::function<std::uint32_t()> current_limit)
        : db_(db), current_limit_(std::move(current_limit)) {}
    // Waits for the trims still running: they use the history and the sink.
    ~HistoryTrims();
    HistoryTrims(const HistoryTrims&) = delete;
    HistoryTrims& operator=(const HistoryTrims&) = delete;

    // Keeps as many of the newest rows as the limit in force when the trim
    // runs. When rows went, "history-updated" goes to `events`, which must
    // outlive this object; a failure, or a thread the system refuses, is
    // logged as "清理历史记录失败：…".
    void start(EventSink& events);

    // Returns once every trim started before has ended.
    void wait();

private:
    HistoryDb& db_;
    const std::function<std::uint32_t()> current_limit_;
    BackgroundJobs trims_{&program_jobs()};
};

}  // namespace vornask
