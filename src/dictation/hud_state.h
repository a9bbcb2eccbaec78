#pragma once
// What the HUD shows: the "hud-state" record and its JSON.
#include <string>
#include <string_view>

namespace vornask {

struct HudState {
    std::string phase;  // "recording", "locked", "working", "done", "warn" or "error"
    std::string mode;   // "dictation" or "command"
    std::string text;
    std::string detail;
    std::string raw;    // the raw transcript when it differs from text
    std::string scene;  // filled in when the state is shown

    bool operator==(const HudState&) const = default;
};

// raw and scene empty; mode from the command flag.
HudState make_hud_state(std::string_view phase, bool command, std::string text,
                        std::string detail);

// Sets raw to `raw` (untrimmed) only when it differs from the state's text
// once both are trimmed.
HudState set_hud_raw(HudState state, std::string_view raw);

// Compact JSON, keys in the order phase, mode, text, detail, raw, scene.
std::string hud_state_json(const HudState& state);

}  // namespace vornask
