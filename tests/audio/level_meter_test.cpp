/*
 * Checks the meter that turns buffers of samples into level events for the window named "hud".
 * Samples add up in the meter until at least 40 ms have passed since it was opened or last
 * reported; then one level covers them all and the sums start again from zero. Times are passed in
 * as arguments, so no test has to wait. The sink records the events, whose payloads are numbers
 * written as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/level_meter.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Inverse of the meter's scale: -32.5 dB is an RMS of about 0.0237.
float db_to_rms(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

TEST(LevelMeter, LevelIsLinearInDecibelsBetweenMinus55AndMinus10) {
    struct Case {
        float rms;
        float level;
    };
    // The level is (dB + 55) / 45, held between 0 and 1, so -32.5 dB gives 22.5 / 45 = 0.5. An RMS
    // of 0 has no finite logarithm and must still give 0, as must NaN.
    const Case cases[] = {
        {0.0f, 0.0f},
        {db_to_rms(-70), 0.0f},
        {db_to_rms(-55), 0.0f},
        {db_to_rms(-32.5), 0.5f},
        {db_to_rms(-10), 1.0f},
        {static_cast<float>(std::sqrt(0.5)), 1.0f},  // full-scale sine
        {std::nanf(""), 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(audio_level(c.rms), c.level, 1e-4f) << c.rms;
}

std::vector<float> constant(float value, std::size_t n) { return std::vector<float>(n, value); }

TEST(LevelMeter, ReportsAtMostEvery40msCoveringEverythingSince) {
    auto sink = std::make_shared<RecordingEventSink>();
    const Clock::time_point opened{};
    LevelMeter meter = make_level_meter(sink, opened);

    const float loud = db_to_rms(-32.5);
    // 10 ms buffers at 48 kHz: the first three quiet, the fourth loud. The
    // report at 40 ms covers all four: a quarter of the energy.
    for (int i = 1; i <= 3; ++i) emit_audio_level(meter, constant(0.0f, 480), opened + milliseconds(10 * i));
    EXPECT_TRUE(sink->events().empty());
    // Exactly 40 ms after opening is late enough to report. The loud buffer itself must be
    // included in that report.
    emit_audio_level(meter, constant(loud, 480), opened + milliseconds(40));
    // The next four are all loud.
    for (int i = 5; i <= 8; ++i) emit_audio_level(meter, constant(loud, 480), opened + milliseconds(10 * i));

    // Eight buffers give two events, at 40 and 80 ms. The first is at -38.52 dB, or about 0.366.
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.name, "audio-level");
        EXPECT_EQ(e.window, std::optional<std::string>("hud"));
    }
    // RMS halves (-6 dB) when only a quarter of the samples carry the level.
    EXPECT_NEAR(std::stof(events[0].payload), (-32.5f - 6.0206f + 55.0f) / 45.0f, 1e-3f);
    // An even 0.5 shows that the quiet samples of the first period were dropped after its report.
    EXPECT_NEAR(std::stof(events[1].payload), 0.5f, 1e-3f);
}

TEST(LevelMeter, FirstReportComesNoSoonerThan40msAfterOpening) {
    auto sink = std::make_shared<RecordingEventSink>();
    const Clock::time_point opened{};
    LevelMeter meter = make_level_meter(sink, opened);
    emit_audio_level(meter, constant(0.1f, 1), opened + milliseconds(39));
    EXPECT_TRUE(sink->events().empty());
    // The buffer is empty, but the sample from 39 ms is still waiting, so a report is due. What
    // counts is whether the meter holds samples, not whether this buffer does.
    emit_audio_level(meter, {}, opened + milliseconds(40));
    ASSERT_EQ(sink->events().size(), 1u);
    // Nothing new since: an empty buffer does not report.
    emit_audio_level(meter, {}, opened + milliseconds(200));
    EXPECT_EQ(sink->events().size(), 1u);
}

TEST(LevelMeter, SilenceIsZeroAndPayloadIsAPlainNumber) {
    auto sink = std::make_shared<RecordingEventSink>();
    LevelMeter meter = make_level_meter(sink, Clock::time_point{});
    // The times are 50 ms apart, so each buffer produces its own event.
    emit_audio_level(meter, constant(0.0f, 100), Clock::time_point{} + milliseconds(50));
    emit_audio_level(meter, constant(1.0f, 100), Clock::time_point{} + milliseconds(100));
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 2u);
    // Whole numbers carry no decimal point or trailing zeros, and the payload has no quotes around
    // it.
    EXPECT_EQ(events[0].payload, "0");
    EXPECT_EQ(events[1].payload, "1");
}

TEST(LevelMeter, FailedDeliveryIsIgnoredAndTheMeterStartsOver) {
    auto sink = std::make_shared<RecordingEventSink>();
    // The sink still records the attempt, hence one event below, and then reports failure. The
    // meter must reset anyway, or its sums would grow for as long as delivery fails.
    sink->fail_with("no window");
    LevelMeter meter = make_level_meter(sink, Clock::time_point{});
    emit_audio_level(meter, constant(0.5f, 100), Clock::time_point{} + milliseconds(45));
    EXPECT_EQ(meter.count, 0u);
    EXPECT_EQ(meter.sum_sq, 0.0f);
    EXPECT_EQ(sink->events().size(), 1u);
}

TEST(LevelMeter, MeterWithoutApplicationStaysQuiet) {
    LevelMeter meter = make_level_meter(nullptr, Clock::time_point{});
    emit_audio_level(meter, constant(0.5f, 100), Clock::time_point{} + milliseconds(45));
    // It still starts a new period, like one that reported.
    EXPECT_EQ(meter.count, 0u);
    // Moving the period on even without a sink keeps the sums from growing through a long
    // recording.
    EXPECT_EQ(meter.last_emit, Clock::time_point{} + milliseconds(45));
}

}  // namespace
}  // namespace vornask
