#pragma once
// Trims of the history to a lowered keep limit, each on a thread of its own,
// so that whoever asks for one (the save of the settings, on the UI thread)
// never waits for the history's lock, which a long search or a writer may
// hold. Trims commute, so their order does not matter.
#include <cstdint>

#include "core/background_jobs.h"
#include "core/event_sink.h"
#include "history/history_db.h"

namespace vornask {

class HistoryTrims {
public:
    explicit HistoryTrims(HistoryDb& db) : db_(db) {}
    // Waits for the trims still running: they use the history and the sink.
    ~HistoryTrims();
    HistoryTrims(const HistoryTrims&) = delete;
    HistoryTrims& operator=(const HistoryTrims&) = delete;

    // Keeps the `limit` newest rows. When rows went, "history-updated" goes
    // to `events`, which must outlive this object; a failure, or a thread the
    // system refuses, is logged as "清理历史记录失败：…".
    void start(std::uint32_t limit, EventSink& events);

    // Returns once every trim started before has ended.
    void wait();

private:
    HistoryDb& db_;
    BackgroundJobs trims_{&program_jobs()};
};

}  // namespace vornask
