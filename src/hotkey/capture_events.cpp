/*
 * Turns the recorder's hook codes into JSON events for the main window and leaves other codes to
 * the caller through a false return.
 */
#include "hotkey/capture_events.h"

#include <nlohmann/json.hpp>

#include "hotkey/grammar.h"

namespace vornask {

std::string serialize_capture_key(std::uint16_t vk, bool down) {
    nlohmann::ordered_json payload;
    // A key without a display name is still reported, with null, so the page sees its press and
    // release.
    if (auto name = key_display_name(vk)) payload["key"] = std::string(*name);
    else payload["key"] = nullptr;
    payload["down"] = down;
    return payload.dump();
}

bool route_capture_code(HookCode code, EventSink& sink) {
    switch (code.kind) {
    case HookKind::capture_key:
        // A main window that is not there has no capture to report to.
        (void)sink.emit_to("main", PageEvent::hotkey_capture,
                           serialize_capture_key(code.vk, code.down));
        return true;
    case HookKind::capture_end:
        (void)sink.emit_to("main", PageEvent::hotkey_capture_end, "null");
        return true;
    default:
        return false;
    }
}

}  // namespace vornask
