/*
 * Builds the HUD's state record and writes it as the JSON its page reads.
 */
#include "dictation/hud_state.h"

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/text.h"

namespace vornask {

HudState make_hud_state(HudPhase phase, RecordingMode mode, std::string text, std::string detail) {
    HudState state;
    state.phase = phase;
    state.mode = mode;
    state.text = std::move(text);
    state.detail = std::move(detail);
    return state;
}

HudState set_hud_raw(HudState state, std::string_view raw) {
    // With text "hello", a raw of " hello " counts as the same and clears any earlier raw, while
    // "um hello" is kept with its own spacing.
    if (trim(raw) != trim(state.text))
        state.raw = std::string(raw);
    else
        state.raw.clear();
    return state;
}

std::string hud_state_json(const HudState& state) {
    // The ordered type keeps keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json value;
    value["phase"] = std::string(hud_phase_name(state.phase));
    value["mode"] = std::string(recording_mode_name(state.mode));
    value["text"] = state.text;
    value["detail"] = state.detail;
    value["raw"] = state.raw;
    value["scene"] = state.scene;
    return compact_json(value);
}

}  // namespace vornask
