#pragma once
// An event sink that keeps every emitted event, in order, for tests to read;
// it can be told to fail so callers' handling of a lost event shows.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"

namespace vornask {

struct RecordedEvent {
    std::string name;
    std::string payload;                // the JSON text as emitted
    std::optional<std::string> window;  // nullopt: all windows

    bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventSink : public EventSink {
public:
    Result<void> emit(PageEvent event, std::string payload_json,
                      std::optional<std::string> window) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(page_event_name(event)), std::move(payload_json), std::move(window)});
        if (failure_) return fail(*failure_);
        return {};
    }

    // From now on every emit fails with `message`; it is still recorded, so a
    // test sees that delivery was tried.
    void fail_with(std::string message) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(message);
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) out.push_back(e.name);
        return out;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::optional<std::string> failure_;
};

}  // namespace vornask
