/*
 * Collects squared samples across buffers and, once the interval has passed, sends their RMS to
 * the HUD as a level and starts over. Time is passed in by the caller, and the first interval runs
 * from the meter's creation.
 */
#include "audio/level_meter.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vornask {

LevelMeter make_level_meter(std::shared_ptr<EventSink> app,
                            std::chrono::steady_clock::time_point now) {
    LevelMeter meter;
    meter.app = std::move(app);
    meter.last_emit = now;
    return meter;
}

float audio_level(float rms) {
    // The small addend keeps the logarithm finite for silence. An RMS of 0.1 is -20 dB, giving 35
    // / 45, about 0.78.
    const float level = (20.0f * std::log10(rms + 1e-9f) + 55.0f) / 45.0f;
    if (!(level > 0.0f)) return 0.0f;  // NaN included
    return level < 1.0f ? level : 1.0f;
}

void emit_audio_level(LevelMeter& meter, std::span<const float> samples,
                      std::chrono::steady_clock::time_point now) {
    float block = -0.0f;
    for (float s : samples) block += s * s;
    meter.sum_sq += block;
    meter.count += samples.size();

    // Without samples there is no mean to take, and the interval stays open.
    if (meter.count == 0) return;
    if (now - meter.last_emit < kLevelInterval) return;

    if (meter.app) {
        const float rms = std::sqrt(meter.sum_sq / static_cast<float>(meter.count));
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, audio_level(rms));
        // The page only draws bars; a lost level is not worth a word.
        (void)meter.app->emit_to("hud", PageEvent::audio_level, std::string(text, written.ptr));
    }
    // Resets without a sink too, so the sums do not grow through a microphone test.
    meter.last_emit = now;
    meter.sum_sq = 0.0f;
    meter.count = 0;
}

}  // namespace vornask
