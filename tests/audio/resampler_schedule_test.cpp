#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/resampler.h"
#include "audio/resampler_schedule.h"

namespace vornask {
namespace {

// The tabulated filter positions are the ones filter_position gives for
// o · ratio, at the stream's start, across many stretches, and just below the
// point where the schedule stops being used.
TEST(ResamplerSchedule, AgreesWithTheDoublePositionOfEveryOutput) {
    for (std::uint32_t rate : {8000u, 11025u, 12000u, 22050u, 24000u, 44100u, 88200u, 176400u}) {
        SCOPED_TRACE(rate);
        Resampler r(rate);
        for (std::size_t lanes : {8u, 16u}) {
            ResamplerSchedule s(rate, lanes, r.coefficients(), r.taps());
            ASSERT_FALSE(s.empty());
            ASSERT_GT(s.exact_below(), 3'000'000'000ull) << "hours of audio at least";
            std::uint64_t mismatches = 0;
            auto check = [&](std::uint64_t o) {
                const FilterPosition at = filter_position(static_cast<double>(o) * r.ratio());
                if (s.index(o) != at.index || s.phase(o) != at.phase) ++mismatches;
            };
            for (std::uint64_t o = 0; o < 200'000; ++o) check(o);
            for (std::uint64_t o = s.exact_below() - 200'000; o < s.exact_below(); ++o) check(o);
            EXPECT_EQ(mismatches, 0u) << lanes << " lanes";
        }
    }
    // Integer ratios have their own path; no schedule is made for them.
    Resampler r(48000);
    EXPECT_TRUE(ResamplerSchedule(48000, 16, r.coefficients(), r.taps()).empty());
}

std::vector<float> resample(std::uint32_t rate, const std::vector<float>& input,
                            ResamplerKernels kernels) {
    Resampler r(rate, kernels);
    std::vector<float> out;
    for (std::size_t at = 0; at < input.size(); at += 441)
        r.process(std::span(input).subspan(at, std::min<std::size_t>(441, input.size() - at)),
                  false, out);
    r.process({}, true, out);
    return out;
}

// A sample that is not a number, or infinite, reaches only the outputs whose
// filters read it, whichever kernels run.
TEST(ResamplerSchedule, KernelsAgreeOnSamplesThatAreNotFinite) {
    for (std::uint32_t rate : {22050u, 44100u}) {
        SCOPED_TRACE(rate);
        std::vector<float> input(rate / 5);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        input[1000] = std::numeric_limits<float>::quiet_NaN();
        input[2000] = std::numeric_limits<float>::infinity();
        input[2001] = -std::numeric_limits<float>::infinity();
        const auto plain = resample(rate, input, ResamplerKernels::plain);
        std::size_t finite = 0;
        for (float x : plain) finite += std::isfinite(x) ? 1 : 0;
        EXPECT_GT(finite, plain.size() - 100) << "only the neighbours of those samples";
        for (auto kernels : {ResamplerKernels::avx2, ResamplerKernels::avx512}) {
            const auto wide = resample(rate, input, kernels);
            ASSERT_EQ(wide.size(), plain.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                const bool same = std::memcmp(&plain[i], &wide[i], sizeof(float)) == 0 ||
                                  (plain[i] == 0.0f && wide[i] == 0.0f);
                differ += same ? 0 : 1;
            }
            EXPECT_EQ(differ, 0u) << static_cast<int>(kernels);
        }
    }
}

}  // namespace
}  // namespace vornask
