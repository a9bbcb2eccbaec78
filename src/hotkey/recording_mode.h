#pragma once
// What a recording is for, from the hotkey that starts it to the text it
// delivers: the dictation hotkey's text is inserted, the command hotkey's
// rewrites the selection.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/enum_names.h"

namespace vornask {

enum class RecordingMode : std::uint8_t { dictation, command };

// The modes as the pages and the history's rows name them.
inline constexpr EnumName<RecordingMode> kRecordingModeNames[] = {
    {RecordingMode::dictation, "dictation"},
    {RecordingMode::command, "command"},
};
constexpr std::span<const EnumName<RecordingMode>> enum_names(RecordingMode) { return kRecordingModeNames; }
// A case for every mode, so the table is held to the enum (enum_names.h).
static_assert(enum_names_complete<RecordingMode>([](RecordingMode mode) {
    switch (mode) {
        case RecordingMode::dictation:
        case RecordingMode::command: return true;
    }
    return false;
}));

constexpr std::string_view recording_mode_name(RecordingMode mode) { return enum_name(mode); }

}  // namespace vornask
