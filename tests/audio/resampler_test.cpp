/*
 * Checks the resampler's filter design, position rounding, sample conversion and streaming, then
 * the step that hands its output to a sink and a recording. Streaming tests pass input to
 * process() in pieces and finish with an empty flushing call, because the last outputs wait for
 * input that will not come. Output is at 16 kHz, so output o sits at input position o * rate /
 * 16000, and the expected counts follow from that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "audio/recorder.h"
#include "audio/resampler.h"

namespace vornask {
namespace {

std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t n, float amplitude = 0.5f) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                         static_cast<double>(i) / rate));
    return out;
}

std::vector<float> run_whole(std::uint32_t rate, const std::vector<float>& input, bool flush = true) {
    Resampler r(rate);
    std::vector<float> out;
    r.process(input, flush, out);
    return out;
}

// Compares representations, not values, so 0.0 and -0.0 differ. The size test comes first so that
// memcmp cannot read past the shorter vector.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Resampler, FilterLengthFollowsTheRate) {
    struct Case {
        std::uint32_t rate;
        double ratio;
        double cutoff;
        std::uint64_t taps;
    };
    // Above 16 kHz the cutoff is 0.45 divided by the ratio: 48000 gives 0.45 / 3 = 0.15. At 8000
    // it stays at 0.45. A lower cutoff needs a longer filter, and 16000 has none at all.
    const Case cases[] = {
        {8000, 0.5, 0.45, 33},           {16000, 1.0, 0.0, 0},
        {22050, 1.378125, 0.326531, 33}, {32000, 2.0, 0.225, 43},
        {44100, 2.75625, 0.163265, 59},  {48000, 3.0, 0.15, 65},
        {96000, 6.0, 0.075, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Resampler r(c.rate);
        EXPECT_DOUBLE_EQ(r.ratio(), c.ratio);
        EXPECT_NEAR(r.cutoff(), c.cutoff, 1e-6);
        EXPECT_EQ(r.taps(), c.taps);
        EXPECT_EQ(r.coefficients().size(), kFilterPhases * c.taps);
        EXPECT_EQ(r.pass_through(), c.rate == 16000);
    }
}

TEST(Resampler, EveryPhaseHasUnitGain) {
    const auto bank = sinc_filter_bank(0.15, 32);
    ASSERT_EQ(bank.size(), 128u * 65);
    // The bank is stored phase after phase, so tap j of phase p is at p * 65 + j. A sum of one
    // keeps a constant signal's level at whatever phase an output falls.
    for (std::size_t p = 0; p < 128; ++p) {
        double sum = 0;
        for (std::size_t j = 0; j < 65; ++j) sum += bank[p * 65 + j];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << p;
    }
    // Phase 0 sits on an input sample: its filter is symmetric around it.
    for (std::size_t j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(bank[j], bank[64 - j]);
}

TEST(Resampler, PositionsRoundToTheNearestPhaseHalvesAwayFromZero) {
    struct Case {
        double position;
        // floor is the whole part of the position, while index is the input sample chosen after
        // rounding; they differ when the phase rounds up to 128 and carries into the next sample.
        std::int64_t floor, index;
        std::uint32_t phase;
    };
    const Case cases[] = {
        {3.0, 3, 3, 0},
        {3.0 + 0.5 / 128, 3, 3, 1},      // exactly half-way: away from zero
        {3.0 + 1.5 / 128, 3, 3, 2},
        {3.0 + 0.49 / 128, 3, 3, 0},
        {3.0 + 64.0 / 128, 3, 3, 64},
        {3.0 + 127.4 / 128, 3, 3, 127},
        {3.0 + 127.5 / 128, 3, 4, 0},    // rounds to 128/128: next sample, phase 0
        {0.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto at = filter_position(c.position);
        EXPECT_EQ(at.floor, c.floor);
        EXPECT_EQ(at.index, c.index);
        EXPECT_EQ(at.phase, c.phase);
    }
}

TEST(Resampler, SpeechRateOnlyConverts) {
    const std::vector<float> input = {0.5f, -1.0f, 1.5f, 0.0f, -0.25f, 0.99999f};
    const auto out = run_whole(16000, input, false);
    ASSERT_TRUE(same_bits(out, input));
    // Values are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, hence 16383, and -0.25
    // gives -8191.75, hence -8191. The float output keeps 1.5; the clamp belongs to to_pcm16.
    const std::int16_t expected[] = {16383, -32767, 32767, 0, -8191, 32766};
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(to_pcm16(out[i]), expected[i]) << i;
}

TEST(Resampler, SampleConversionClampsAndTruncates) {
    struct Case {
        float x;
        std::int16_t pcm;
    };
    // -1.0 maps to -32767, not -32768, so the range is symmetric. NaN needs a defined result of 0,
    // because converting it directly to an integer is undefined behaviour.
    const Case cases[] = {
        {0.5f, 16383},   {-1.0f, -32767}, {1.0f, 32767},   {1.5f, 32767},
        {-1.5f, -32767}, {0.99999f, 32766}, {-0.99999f, -32766},
        {std::nanf(""), 0}, {INFINITY, 32767}, {-INFINITY, -32767}, {-0.0f, 0}, {1e-6f, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.x), c.pcm) << c.x;
}

TEST(Resampler, AStreamYieldsItsDurationAt16kAfterTheFlush) {
    struct Case {
        std::uint32_t rate;
        std::size_t inputs;
        std::size_t outputs;
    };
    // The count is the input length divided by the ratio, rounded down: 1000 samples at 44100 give
    // 1000 / 2.75625 = 362.8, so 362, and one sample at 32000 gives 0.5, so none.
    const Case cases[] = {
        {48000, 48000, 16000}, {44100, 44100, 16000}, {22050, 22050, 16000},
        {8000, 8000, 16000},   {96000, 96000, 16000}, {44100, 1000, 362},
        {32000, 1, 0},         {48000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Resampler r(c.rate);
        std::vector<float> out;
        r.process(std::vector<float>(c.inputs, 0.25f), false, out);
        const std::size_t before_flush = out.size();
        r.process({}, true, out);
        EXPECT_EQ(out.size(), c.outputs);
        if (c.outputs > 0) {
            EXPECT_LT(before_flush, c.outputs) << "the tail must wait for the flush";
        }
        // A second flush has nothing left to give.
        r.process({}, true, out);
        EXPECT_EQ(out.size(), c.outputs);
    }
}

TEST(Resampler, OutputDoesNotDependOnHowTheInputIsCut) {
    // The fixed seed makes the cuts repeatable. Lengths from 0 to 700 include empty buffers and
    // ones shorter than the filter, where the history carried between calls matters most.
    std::mt19937 random(7);
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto input = sine(440.0, rate, rate / 2);
        const auto whole = run_whole(rate, input);

        Resampler r(rate);
        std::vector<float> pieces;
        std::size_t at = 0;
        std::uniform_int_distribution<std::size_t> size(0, 700);
        while (at < input.size()) {
            const std::size_t n = std::min(size(random), input.size() - at);
            r.process(std::span(input).subspan(at, n), false, pieces);
            at += n;
            // History stays near one filter length plus one buffer.
            EXPECT_LE(r.pending_input(), r.taps() + n + 8);
        }
        r.process({}, true, pieces);
        EXPECT_TRUE(same_bits(whole, pieces));
    }
}

TEST(Resampler, ToneComesOutAtItsTimeAndLevel) {
    // A wrong phase, a lost carry or an offset of one input sample shows up
    // as a phase error far above this tolerance.
    for (std::uint32_t rate : {8000u, 22050u, 32000u, 44100u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        const auto out = run_whole(rate, sine(1000.0, rate, rate));
        ASSERT_EQ(out.size(), 16000u);
        double worst = 0;
        // The ends are left out because filters there reach into the silence outside the signal.
        // One input sample of offset at 48 kHz would turn the phase by 2 * pi / 48, about 0.13, an
        // error near 0.065 against the 0.002 allowed.
        for (std::size_t o = 100; o < out.size() - 100; ++o) {
            const double ideal = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * o / 16000.0);
            worst = std::max(worst, std::abs(out[o] - ideal));
        }
        EXPECT_LT(worst, 2e-3);
    }
}

TEST(Resampler, ToneAboveTheBandIsRemoved) {
    struct Case {
        std::uint32_t rate;
        double frequency;  // would fold back into the speech band
    };
    for (const Case c : {Case{48000, 12000.0}, Case{44100, 11000.0}, Case{96000, 20000.0}}) {
        SCOPED_TRACE(c.rate);
        const auto out = run_whole(c.rate, sine(c.frequency, c.rate, c.rate, 1.0f));
        double sum = 0;
        for (std::size_t o = 100; o < out.size() - 100; ++o) sum += out[o] * out[o];
        // The loop covers size - 200 outputs, hence the divisor. The level is taken relative to a
        // full-scale sine, whose RMS is sqrt(0.5).
        const double rms = std::sqrt(sum / (out.size() - 200));
        EXPECT_LT(20 * std::log10(rms / std::sqrt(0.5)), -50.0);
    }
}

TEST(Resampler, FirstOutputsReadSilenceBeforeTheStream) {
    Resampler r(48000);
    std::vector<float> out;
    r.process(std::vector<float>(2000, 1.0f), false, out);
    ASSERT_GT(out.size(), 20u);
    // Output 0 sits on input 0 and sees only the right half of a constant.
    EXPECT_GT(out[0], 0.45f);
    EXPECT_LT(out[0], 0.75f);
    // Output 11 sits on input 33 and reaches 32 samples left, to input 1, so it reads the constant
    // alone. Output 10, on input 30, would still read two samples of silence.
    for (std::size_t o = 11; o < out.size(); ++o) EXPECT_NEAR(out[o], 1.0f, 1e-5f) << o;
}

TEST(Resampler, OutputWaitsForItsRightmostTap) {
    // At 48 kHz the filter reaches 32 samples right: the first output needs 33.
    Resampler r(48000);
    std::vector<float> out;
    for (int i = 0; i < 32; ++i) r.process(std::vector<float>{0.1f}, false, out);
    EXPECT_TRUE(out.empty());
    r.process(std::vector<float>{0.1f}, false, out);
    // The second output sits on input 3 and needs input 35, so the 33rd sample releases exactly
    // one.
    EXPECT_EQ(out.size(), 1u);
}

TEST(Resampler, ZeroRateGivesNothing) {
    Resampler r(0);
    std::vector<float> out;
    r.process(std::vector<float>(1000, 0.5f), false, out);
    r.process({}, true, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.pending_input(), 0u);
}

TEST(ResampleAndPush, ChunksReachTheSinkBeforeTheRecording) {
    std::vector<std::vector<std::int16_t>> chunks;
    std::size_t recorded_at_last_call = 0;
    Recorder recorder(48000, {});
    // The sink notes how much the recording held when it was called. Finding 0 at the first chunk
    // and the first chunk's size at the second proves that samples are appended after the sink has
    // run.
    recorder.sink = [&](std::span<const std::int16_t> chunk) {
        recorded_at_last_call = recorder.samples.size();
        chunks.emplace_back(chunk.begin(), chunk.end());
    };
    std::lock_guard lock(recorder.mutex);
    // Shorter than half the filter: nothing to say yet.
    resample_and_push(recorder, std::vector<float>(20, 0.5f), false);
    EXPECT_TRUE(chunks.empty());
    EXPECT_TRUE(recorder.samples.empty());

    // With 500 samples in, output 155 has its rightmost input (3 * 155 + 32 = 497) but output 156
    // does not, so this chunk holds 156 samples and the flush adds the remaining 10 of 166.
    resample_and_push(recorder, std::vector<float>(480, 0.5f), false);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(recorded_at_last_call, 0u);
    resample_and_push(recorder, {}, true);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(recorded_at_last_call, chunks[0].size());

    RecordingSamples joined(chunks[0].begin(), chunks[0].end());
    joined.insert(joined.end(), chunks[1].begin(), chunks[1].end());
    EXPECT_EQ(recorder.samples, joined);
    EXPECT_EQ(recorder.samples.size(), 500u / 3);
    EXPECT_EQ(recorder.samples[100], 16383);

    // Nothing left: the flush calls nobody.
    resample_and_push(recorder, {}, true);
    EXPECT_EQ(chunks.size(), 2u);
}

TEST(ResampleAndPush, RecordingStartsWithRoomForThirtySeconds) {
    Recorder recorder(44100, {});
    // 30 s at the 16 kHz output rate make 480000 samples, whatever the device's rate.
    EXPECT_GE(recorder.samples.capacity(), 480'000u);
}

}  // namespace
}  // namespace vornask
