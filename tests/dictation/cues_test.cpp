#include "dictation/cues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vornask {
namespace {

// Sign changes in a stretch: twice the frequency times the stretch's length.
int sign_changes(std::span<const std::int16_t> samples) {
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

struct CueCase {
    Cue cue;
    std::size_t first;
    std::size_t second;
    float first_hz;
    float second_hz;
};

TEST(Cues, TwoDecayingNotesOfTheFixedPitchesAndLengths) {
    const CueCase cases[] = {
        {Cue::start, 992, 1323, 1046.5f, 1318.5f},
        {Cue::stop, 992, 1323, 1318.5f, 1046.5f},
        {Cue::error, 1984, 3087, 330.0f, 262.0f},
    };
    for (const CueCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cue));
        std::span<const std::int16_t> all = cue_samples(c.cue);
        ASSERT_EQ(all.size(), c.first + c.second);
        const auto first = all.first(c.first);
        const auto second = all.subspan(c.first);
        for (auto [note, hz] : {std::pair{first, c.first_hz}, std::pair{second, c.second_hz}}) {
            const double expected = 2.0 * hz * static_cast<double>(note.size()) / kCueRate;
            EXPECT_NEAR(sign_changes(note), expected, 2.0);
            // Each note starts from silence and rises over 5 ms.
            EXPECT_EQ(note[0], 0);
            int early = 0;
            for (std::size_t k = 0; k < 20; ++k) early = std::max(early, std::abs(int(note[k])));
            EXPECT_LT(early, 0.18 * 32767 * 20 / 110.25 + 1);
        }
        int peak = 0;
        for (std::int16_t s : all) peak = std::max(peak, std::abs(int(s)));
        EXPECT_LE(peak, int(0.18 * 32767));
        // The decay has begun by the end of the rise, so the loudest sample
        // is well under full amplitude, but not far.
        EXPECT_GT(peak, int(0.18 * 32767 * 0.6));
    }
}

TEST(Cues, SynthesisFollowsTheEnvelopeSampleBySample) {
    // One note of 10 ms at 1000 Hz, checked against the formula in double
    // precision: the single-precision samples may differ by one step.
    const CueNote note[] = {{1000.0f, 10}};
    auto samples = synth_cue(note);
    ASSERT_EQ(samples.size(), 220u);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double attack = std::min(k / 110.25, 1.0);
        const double decay = std::exp(-3.0 * k / 220.0);
        const double value = std::sin(2 * M_PI * 1000.0 * k / 22050.0) * attack * decay * 0.18;
        EXPECT_NEAR(samples[k], std::trunc(value * 32767), 1.0) << k;
    }
}

TEST(Cues, TheSamplesStayTheSameForTheLifeOfTheProcess) {
    EXPECT_EQ(cue_samples(Cue::error).data(), cue_samples(Cue::error).data());
}

}  // namespace
}  // namespace vornask
