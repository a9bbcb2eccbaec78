#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/resampler.h"

// The resampler's exact output for fixed inputs, recorded from its first,
// plain implementation. Any rework for speed must reproduce every sample
// bit for bit (a zero's sign aside). The coefficients come from the C
// library's sin and cos, so another libm may legitimately differ.
namespace vornask {
namespace {

struct Lcg {
    std::uint32_t state;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // A float in [-1, 1) built without any library function.
    float sample() { return static_cast<float>(static_cast<std::int32_t>(next() >> 8) - (1 << 23)) / 8388608.0f; }
};

std::vector<float> golden_input(std::uint32_t rate, std::uint32_t seed) {
    Lcg lcg{seed};
    std::vector<float> input(rate + rate / 3);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Noise with loud stretches that clip after filtering.
        const float gain = (i / 4096) % 3 == 2 ? 1.6f : 0.3f;
        input[i] = gain * lcg.sample();
    }
    return input;
}

struct Output {
    std::size_t count = 0;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a 64
};

void mix(Output& o, const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) o.hash = (o.hash ^ b[i]) * 1099511628211ull;
}

Output run(std::uint32_t rate, std::uint32_t seed, ResamplerKernels kernels) {
    const auto input = golden_input(rate, seed);
    Lcg cuts{seed ^ 0x5bd1e995u};
    Resampler r(rate, kernels);
    std::vector<float> out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t n = std::min<std::size_t>(cuts.next() % 1200, input.size() - at);
        r.process(std::span(input).subspan(at, n), false, out);
        at += n;
    }
    r.process({}, true, out);
    Output o;
    o.count = out.size();
    for (float x : out) {
        const float y = x == 0.0f ? 0.0f : x;
        mix(o, &y, sizeof y);
        const std::int16_t s = to_pcm16(x);
        mix(o, &s, sizeof s);
    }
    return o;
}

struct KernelSet {
    ResamplerKernels kernels;
    const char* name;
};

// Each set of vector kernels is checked on its own; a processor without one
// skips it rather than passing on the plain kernels in its place.
class ResamplerGolden : public ::testing::TestWithParam<KernelSet> {};

TEST_P(ResamplerGolden, OutputIsBitForBitTheRecordedOne) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t seed;
        std::size_t count;
        std::uint64_t hash;
    };
    const Case cases[] = {
#include "resampler_golden.inc"
    };
    const KernelSet& set = GetParam();
    __builtin_cpu_init();
    if (set.kernels == ResamplerKernels::avx2 && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2, so its kernels cannot be checked here";
    if (set.kernels == ResamplerKernels::avx512 && !__builtin_cpu_supports("avx512f"))
        GTEST_SKIP() << "this processor has no AVX-512F, so its kernels cannot be checked here";
    for (const auto& c : cases) {
        const auto o = run(c.rate, c.seed, set.kernels);
        EXPECT_EQ(o.count, c.count) << c.rate;
        EXPECT_EQ(o.hash, c.hash) << c.rate << " seed " << c.seed << ": now {" << c.rate << ", "
                                  << c.seed << ", " << o.count << ", 0x" << std::hex << o.hash
                                  << "ull}";
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ResamplerGolden,
                         ::testing::Values(KernelSet{ResamplerKernels::plain, "plain"},
                                           KernelSet{ResamplerKernels::avx2, "avx2"},
                                           KernelSet{ResamplerKernels::avx512, "avx512"}),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vornask
