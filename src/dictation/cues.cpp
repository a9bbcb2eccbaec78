/*
 * Turns short lists of notes into 16-bit samples, built together on the first request for a cue
 * and then handed to the player as views of the same stored buffers.
 */
#include "dictation/cues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vornask {

std::vector<std::int16_t> synth_cue(std::span<const CueNote> notes) {
    std::vector<std::int16_t> samples;
    // Single precision throughout, in this order of operations, so every
    // build makes the same samples.
    constexpr float rate = 22050.0f;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (const CueNote& note : notes) {
        // Rounds down: 45 ms gives 992 samples. A zero duration gives none, so the division by
        // `count` below is never reached.
        const std::uint32_t n = note.duration_ms * 22050u / 1000u;
        const float count = static_cast<float>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float k = static_cast<float>(i);
            const float attack = std::min(k / 110.25f, 1.0f);  // a 5 ms rise
            // Falls to e^-3, about 5%, by the note's end, whatever its length.
            const float decay = std::exp(-3.0f * k / count);
            const float value = std::sin(two_pi * note.frequency_hz * k / rate) * attack * decay * 0.18f;
            const float scaled = std::clamp(value * 32767.0f, -32768.0f, 32767.0f);
            samples.push_back(static_cast<std::int16_t>(scaled));
        }
    }
    return samples;
}

std::span<const std::int16_t> cue_samples(Cue cue) {
    // Initialised once even if threads race here; the vectors never change afterwards, so returned
    // spans stay valid.
    static const std::array<std::vector<std::int16_t>, 3> sounds = [] {
        constexpr CueNote start[] = {{1046.5f, 45}, {1318.5f, 60}};
        constexpr CueNote stop[] = {{1318.5f, 45}, {1046.5f, 60}};
        constexpr CueNote error[] = {{330.0f, 90}, {262.0f, 140}};
        // Must follow the numeric order of `Cue`, which indexes this array.
        return std::array<std::vector<std::int16_t>, 3>{synth_cue(start), synth_cue(stop),
                                                        synth_cue(error)};
    }();
    return sounds[static_cast<std::size_t>(cue)];
}

void play_cue(CuePlayer& player, Cue cue) { player.play(cue_samples(cue), kCueRate); }

}  // namespace vornask
