/*
 * Checks the two steps between raw device bytes and the resampler's input: mixing frames of some
 * sample format down to mono floats, and removing the constant offset. The mixing helpers copy
 * typed samples into plain bytes, because that is the form in which the mixer takes them. The DC
 * filter works in place and carries its state from one buffer to the next, so its tests run
 * several buffers through the same filter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/input_samples.h"

namespace vornask {
namespace {

// The offset leaves bytes in front of the samples, which lets a caller place them at an address
// not aligned for T.
template <class T>
std::vector<std::byte> bytes_of(const std::vector<T>& samples, std::size_t offset = 0) {
    std::vector<std::byte> out(offset + samples.size() * sizeof(T));
    std::memcpy(out.data() + offset, samples.data(), samples.size() * sizeof(T));
    return out;
}

template <class T>
std::vector<float> mono(const std::vector<T>& samples, std::uint16_t channels) {
    std::vector<float> out;
    const auto b = bytes_of(samples);
    mix_to_mono<T>(b, channels, out);
    return out;
}

// Signed values are divided by 2^15 or 2^31, so the minimum is exactly -1 and the maximum falls
// just short of 1. Unsigned ones lose 32768 first: 49152 becomes 16384, or 0.5. Floats pass
// unclipped, even at -2.
TEST(InputSamples, EachFormatScalesToFullScaleOne) {
    EXPECT_EQ(mono<std::int16_t>({-32768, 16384, 0, 32767}, 1),
              (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}));
    EXPECT_EQ(mono<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 1 << 30, 0}, 1),
              (std::vector<float>{-1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(mono<std::uint16_t>({0, 32768, 49152, 65535}, 1),
              (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
    EXPECT_EQ(mono<float>({0.25f, -2.0f}, 1), (std::vector<float>{0.25f, -2.0f}));
}

TEST(InputSamples, FramesAreAveragedAndALeftoverIsAFrameOfItsOwn) {
    // 481 stereo samples: 240 whole frames and one lone sample.
    std::vector<float> interleaved;
    for (int i = 0; i < 240; ++i) {
        interleaved.push_back(0.25f);
        interleaved.push_back(-0.75f);
    }
    // The leftover must be divided by the one sample it has; divided by the channel count it would
    // come out as 0.25.
    interleaved.push_back(0.5f);
    const auto out = mono(interleaved, 2);
    ASSERT_EQ(out.size(), 241u);
    EXPECT_EQ(out[0], -0.25f);
    EXPECT_EQ(out[239], -0.25f);
    EXPECT_EQ(out[240], 0.5f);

    // Six channels of 16-bit, one frame.
    EXPECT_EQ(mono<std::int16_t>({16384, 16384, 16384, 16384, -32768, -32768}, 6),
              (std::vector<float>{0.0f}));
    // A channel count of 0 counts as 1.
    EXPECT_EQ(mono<float>({0.5f, 0.25f}, 0).size(), 2u);
}

TEST(InputSamples, FramesThatAreNotFiniteBecomeSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // In the fourth frame both samples are finite, but their sum overflows a float. The check
    // therefore has to look at the mixed value, not at the samples. Infinities of opposite sign
    // add up to NaN.
    const auto out = mono<float>({std::nanf(""), 0.5f, inf, 0.5f, 0.5f, 0.5f, big, big, -inf, inf}, 2);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 0.5f, 0.0f, 0.0f}));
}

TEST(InputSamples, UnalignedBytesAndTrailingPartialSamples) {
    const std::vector<std::int16_t> samples = {16384, -16384, 8192};
    auto b = bytes_of(samples, 1);
    b.push_back(std::byte{0x7f});  // half a sample
    std::vector<float> out;
    // Seven bytes from an odd address: three whole samples and one spare byte, which must be
    // dropped and not read past.
    mix_to_mono<std::int16_t>(std::span(b).subspan(1), 1, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

TEST(DcFilter, CoefficientPutsTheCornerNear30Hz) {
    struct Case {
        std::uint32_t rate;
        float alpha;
    };
    // Alpha is 1 - 2π·30/rate, held between 0.9 and 0.9999. For 48000 that is 1 - 0.003927 =
    // 0.996073; a rate of 0 must yield the lower limit.
    const Case cases[] = {
        {48000, 0.996073f}, {44100, 0.995726f}, {16000, 0.988219f}, {8000, 0.976438f},
        {1000, 0.9f},  // clamped up
        {0, 0.9f},     {4'000'000, 0.9999f},
    };
    for (const auto& c : cases) EXPECT_NEAR(dc_filter_alpha(c.rate), c.alpha, 2e-6f) << c.rate;
}

TEST(DcFilter, StartsAtZeroRemovesOffsetAndFollowsAStep) {
    DcFilter f(48000);
    std::vector<float> block(100, 0.3f);
    // The first sample sets the reference, so a constant input is 0 from the start instead of
    // fading down from 0.3.
    f.run(block);
    for (float y : block) EXPECT_EQ(y, 0.0f);

    // A step of 0.2 jumps by 0.2, then fades by alpha per sample, across buffers.
    std::vector<float> step(3, 0.5f);
    f.run(step);
    EXPECT_NEAR(step[0], 0.2f, 1e-7f);
    EXPECT_NEAR(step[1], 0.2f * f.alpha, 1e-7f);
    EXPECT_NEAR(step[2], 0.2f * f.alpha * f.alpha, 1e-7f);
    // A separate buffer must continue the fade; a filter that restarted would return 0.
    std::vector<float> more(1, 0.5f);
    f.run(more);
    EXPECT_NEAR(more[0], 0.2f * f.alpha * f.alpha * f.alpha, 1e-7f);
}

TEST(DcFilter, EmptyFirstBufferDoesNotSpoilTheFirstSample) {
    DcFilter f(44100);
    std::vector<float> none;
    // If an empty buffer marked the filter as started, 0.7 would count as a jump from 0 and be
    // heard as a click.
    f.run(none);
    std::vector<float> block = {0.7f, 0.7f};
    f.run(block);
    EXPECT_EQ(block, (std::vector<float>{0.0f, 0.0f}));
}

TEST(DcFilter, StateStaysFiniteOnSamplesBeyondFullScale) {
    DcFilter f(48000);
    const float big = std::numeric_limits<float>::max();
    // The step from big to -big is twice the largest float and overflows to infinity. Kept in the
    // state, that would spoil all later output, which the second buffer checks.
    std::vector<float> block = {0.0f, big, -big, big, 0.1f, 0.1f};
    f.run(block);
    for (float y : block) EXPECT_TRUE(std::isfinite(y));
    std::vector<float> after = {0.1f, 0.1f};
    f.run(after);
    for (float y : after) EXPECT_TRUE(std::isfinite(y));
}

}  // namespace
}  // namespace vornask
