#include "dictation/hud_state.h"

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/text.h"

namespace vornask {

HudState make_hud_state(std::string_view phase, bool command, std::string text,
                        std::string detail) {
    HudState state;
    state.phase = std::string(phase);
    state.mode = command ? "command" : "dictation";
    state.text = std::move(text);
    state.detail = std::move(detail);
    return state;
}

HudState set_hud_raw(HudState state, std::string_view raw) {
    if (trim(raw) != trim(state.text))
        state.raw = std::string(raw);
    else
        state.raw.clear();
    return state;
}

std::string hud_state_json(const HudState& state) {
    nlohmann::ordered_json value;
    value["phase"] = state.phase;
    value["mode"] = state.mode;
    value["text"] = state.text;
    value["detail"] = state.detail;
    value["raw"] = state.raw;
    value["scene"] = state.scene;
    return compact_json(value);
}

}  // namespace vornask
