#pragma once
// The HUD's level bars: the loudness of the microphone while a dictation
// records, as a number from 0 (-55 dBFS and below) to 1 (-10 dBFS and
// above), linear in decibels, sent as "audio-level" to the HUD window no more
// often than every 40 ms however small the capture buffers are.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "core/event_sink.h"

namespace vornask {

inline constexpr std::chrono::nanoseconds kLevelInterval = std::chrono::milliseconds(40);

struct LevelMeter {
    std::shared_ptr<EventSink> app;  // null: measure nothing out loud (microphone tests)
    std::chrono::steady_clock::time_point last_emit{};
    std::uint64_t count = 0;  // samples since the last report
    float sum_sq = 0.0f;      // their summed squares
};

LevelMeter make_level_meter(std::shared_ptr<EventSink> app,
                            std::chrono::steady_clock::time_point now);

// The 0 … 1 level of a signal with this RMS (full scale 1.0).
float audio_level(float rms);

// Accumulates the (DC-filtered, mono, device-rate) samples and, once 40 ms
// have passed since the last report, sends the level of everything since.
void emit_audio_level(LevelMeter& meter, std::span<const float> samples,
                      std::chrono::steady_clock::time_point now);

}  // namespace vornask
