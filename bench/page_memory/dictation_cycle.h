#pragma once
// What the program sends its pages during one dictation, in order: the HUD
// shown recording, the microphone's levels and the running transcript, the
// working states, the result (polished every other time, so the HUD plays
// the diff), the history refresh of every window, the HUD hidden; every
// tenth a review offered in the review window, hidden the next time.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/page_event.h"

namespace vornask {

struct CycleStep {
    enum class Kind { emit, show_hud, hide_hud, show_review, hide_review };
    Kind kind = Kind::emit;
    // For emit: the event, its payload and the window (none: every window).
    PageEvent event{};
    std::string payload;
    std::optional<std::string> window;
    // How long the step waits before it runs, in milliseconds.
    int delay_ms = 0;
};

// The microphone's level reports of one cycle (about a second of speech).
inline constexpr int kLevelsPerCycle = 24;

// The steps of cycle `n` (from 0); the payloads differ from cycle to cycle
// as a user's dictations do.
std::vector<CycleStep> dictation_cycle(int n);

// The history row the program writes in cycle `n`, as list_history returns it.
nlohmann::json history_row(int n);

// The number of event messages the program sends in cycle `n`.
int messages_in_cycle(int n);

}  // namespace vornask
