/*
 * One mutex guards both the list and the failure switch, so a worker thread can emit while a test
 * thread reads.
 */
#pragma once
// An event sink that keeps what was emitted, for tests of the audio path.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"

namespace vornask {

struct EmittedEvent {
    std::string event;
    std::string payload;
    std::optional<std::string> window;
};

class RecordingEventSink : public EventSink {
public:
    Result<void> emit(std::string_view event, std::string payload_json,
                      std::optional<std::string> window) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload_json), std::move(window)});
        // The event is stored before the failure is reported, so a test still sees what was
        // emitted while failing.
        if (fail_) return fail("no window");
        return {};
    }
    // Returns a copy, since a reference would be used after the lock is released.
    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void set_failing(bool failing) {
        std::lock_guard lock(mutex_);
        fail_ = failing;
    }

private:
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
    bool fail_ = false;
};

}  // namespace vornask
