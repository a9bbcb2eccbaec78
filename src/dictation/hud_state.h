#pragma once
// What the HUD shows: the "hud-state" record and its JSON.
#include <span>
#include <string>
#include <string_view>

#include "core/enum_names.h"
#include "hotkey/recording_mode.h"

namespace vornask {

enum class HudPhase { recording, locked, working, done, warn, error };

// Every phase in the enum's order with the name the HUD's page knows it by.
// The names sent and the list the page is held against both come from here.
inline constexpr EnumName<HudPhase> kHudPhaseNames[] = {
    {HudPhase::recording, "recording"}, {HudPhase::locked, "locked"}, {HudPhase::working, "working"},
    {HudPhase::done, "done"},           {HudPhase::warn, "warn"},     {HudPhase::error, "error"},
};
constexpr std::span<const EnumName<HudPhase>> enum_names(HudPhase) { return kHudPhaseNames; }

// A case for every phase: a phase added to the enum alone stops the build at
// the switch, and once named there, here until the table lists it.
static_assert(enum_names_complete<HudPhase>([](HudPhase phase) {
    switch (phase) {
        case HudPhase::recording:
        case HudPhase::locked:
        case HudPhase::working:
        case HudPhase::done:
        case HudPhase::warn:
        case HudPhase::error: return true;
    }
    return false;
}));

// The phase as the HUD's page names it.
constexpr std::string_view hud_phase_name(HudPhase phase) { return enum_name(phase); }

struct HudState {
    HudPhase phase = HudPhase::recording;
    RecordingMode mode = RecordingMode::dictation;
    std::string text;
    std::string detail;
    std::string raw;    // the raw transcript when it differs from text
    std::string scene;  // filled in when the state is shown

    bool operator==(const HudState&) const = default;
};

// raw and scene empty.
HudState make_hud_state(HudPhase phase, RecordingMode mode, std::string text, std::string detail);

// Sets raw to `raw` (untrimmed) only when it differs from the state's text
// once both are trimmed.
HudState set_hud_raw(HudState state, std::string_view raw);

// Compact JSON, keys in the order phase, mode, text, detail, raw, scene; the
// phase and the mode by their page names.
std::string hud_state_json(const HudState& state);

}  // namespace vornask
