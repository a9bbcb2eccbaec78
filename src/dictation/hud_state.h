#pragma once
// What the HUD shows: the "hud-state" record and its JSON.
#include <string>
#include <string_view>

#include "hotkey/recording_mode.h"

namespace vornask {

enum class HudPhase { recording, locked, working, done, warn, error };

// Every phase, in the order above.
inline constexpr HudPhase kHudPhases[] = {HudPhase::recording, HudPhase::locked, HudPhase::working,
                                          HudPhase::done,      HudPhase::warn,   HudPhase::error};

// The phase as the HUD's page names it: "recording", "locked", "working",
// "done", "warn" or "error".
std::string_view hud_phase_name(HudPhase phase);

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
