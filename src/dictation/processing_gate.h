#pragma once
// Which recordings are not worth sending to a recogniser: too quiet, clipped
// or silent ones, with the sentence that tells the user what to check.
#include <optional>
#include <string>

#include "audio/analysis.h"
#include "audio/worker.h"

namespace vornask {

// Quieter than this (the loudest window, in dB) counts as no speech.
inline constexpr double kSpeechGateDb = -56.0;

// The warning for a recording that fails the gate; none when it passes.
std::optional<std::string> audio_gate_message(const LevelReport& level,
                                              const RecordedAudio& audio);

// The empty-transcript warning: plain with voice, else naming the device.
std::string empty_transcript_message(bool has_voice, const std::string& device);

}  // namespace vornask
