#pragma once
// The one way the core talks to the pages: emit one of the pages' events
// (core/page_event.h) with a JSON payload to every window or to one window by
// label. The desktop shell implements it; tests record what was emitted.
#include <optional>
#include <string>

#include "core/page_event.h"
#include "core/result.h"

namespace vornask {

class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is a complete JSON text; `window` is a window label
    // ("main", "hud", "review") or nullopt for all windows.
    virtual Result<void> emit(PageEvent event, std::string payload_json, std::optional<std::string> window) = 0;

    Result<void> emit_all(PageEvent event, std::string payload_json) {
        return emit(event, std::move(payload_json), std::nullopt);
    }
    Result<void> emit_to(std::string window, PageEvent event, std::string payload_json) {
        return emit(event, std::move(payload_json), std::move(window));
    }
};

}  // namespace vornask
