#pragma once
// The hotkey recorder's side of the hook codes: key reports and the end of a
// capture go to the main window as "hotkey-capture" {key, down} and
// "hotkey-capture-end".
#include <cstdint>
#include <string>

#include "core/event_sink.h"
#include "hotkey/hook_state.h"

namespace vornask {

// Compact {"key":<display name or null>,"down":<bool>}.
std::string serialize_capture_key(std::uint16_t vk, bool down);

// Emits the event for a capture code to the main window and returns true;
// returns false, emitting nothing, for the codes meant for the controller.
// A failed emit is ignored.
bool route_capture_code(HookCode code, EventSink& sink);

}  // namespace vornask
