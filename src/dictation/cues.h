#pragma once
// The three short sounds: start, stop and error. Each is two decaying sine
// notes at 22050 Hz, synthesised once and kept for the life of the process.
#include <cstdint>
#include <span>
#include <vector>

#include "dictation/hud_platform.h"

namespace vornask {

inline constexpr std::uint32_t kCueRate = 22050;

enum class Cue { start = 0, stop = 1, error = 2 };

struct CueNote {
    float frequency_hz = 0;
    std::uint32_t duration_ms = 0;
};

// The notes one after the other as 16-bit mono samples at 22050 Hz.
std::vector<std::int16_t> synth_cue(std::span<const CueNote> notes);

// The cue's samples; built on first use, valid until the process ends.
std::span<const std::int16_t> cue_samples(Cue cue);

// Plays the cue whatever the settings say; callers decide whether sounds are on.
void play_cue(CuePlayer& player, Cue cue);

}  // namespace vornask
