#pragma once
// What a recording is for, from the hotkey that starts it to the text it
// delivers: the dictation hotkey's text is inserted, the command hotkey's
// rewrites the selection.
#include <cstdint>
#include <string_view>

namespace vornask {

enum class RecordingMode : std::uint8_t { dictation, command };

// The mode as the pages and the history's rows name it.
constexpr std::string_view recording_mode_name(RecordingMode mode) {
    return mode == RecordingMode::command ? "command" : "dictation";
}

}  // namespace vornask
