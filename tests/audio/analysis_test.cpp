/*
 * Checks how a 16-bit recording is measured, how the measurements become JSON, and how samples
 * become WAV bytes. The analysis tests build square waves, whose RMS equals their amplitude, so
 * each 480-sample window has a level that can be worked out by hand. Those windows are then ranked
 * by loudness: a low rank gives the floor, a high rank decides on voice, and clipping overrides
 * voice. The WAV tests compare raw header and data bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/analysis.h"

namespace vornask {
namespace {

using Samples = std::vector<std::int16_t>;

// One 30 ms window of a square wave whose RMS is `db` dBFS (or silence).
void add_window(Samples& out, double db, std::size_t length = 480) {
    // Rounding to whole amplitudes matters at low levels: -80 dB gives 3.28, stored as 3, which is
    // just loud enough not to count as digital silence. At 0 dB the value 32768 does not fit and
    // wraps to -32768.
    const auto a = static_cast<std::int16_t>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
    for (std::size_t i = 0; i < length; ++i) out.push_back(i % 2 ? a : static_cast<std::int16_t>(-a));
}

// Joins runs of equal windows in the order given, so {{300, -60.0}, {33, -30.0}} is 300 quiet
// windows followed by 33 loud ones. A count of 0 adds nothing.
Samples windows(std::initializer_list<std::pair<int, double>> runs) {
    Samples out;
    for (auto [count, db] : runs)
        for (int i = 0; i < count; ++i) add_window(out, db);
    return out;
}

TEST(AnalyzeRecording, EmptyAndSilentRecordings) {
    // The parentheses matter: Samples(16000, 0) is 16000 zeros, while braces would make a list of
    // two samples. No samples and all zeros must both land on the -120 dB bottom instead of minus
    // infinity.
    for (const Samples& s : {Samples{}, Samples(16000, 0)}) {
        const auto r = analyze_recording(s);
        EXPECT_EQ(r.peakDb, -120.0);
        EXPECT_EQ(r.loudestDb, -120.0);
        EXPECT_EQ(r.floorDb, -120.0);
        EXPECT_TRUE(r.digitalSilence);
        EXPECT_FALSE(r.clipped);
        EXPECT_FALSE(r.hasVoice);
    }
}

TEST(AnalyzeRecording, TinySamplesAreDigitalSilenceWhateverTheirLevels) {
    Samples s;
    // The cycle is 2, -2, -1, 1, so no magnitude passes 2 and the peak is about -84.3 dB. That is
    // well above the -120 dB bottom, yet it must still count as digital silence.
    for (int i = 0; i < 16000; ++i) s.push_back(static_cast<std::int16_t>(i % 4 == 0 ? 2 : i % 4 == 1 ? -2 : i % 2 ? 1 : -1));
    const auto r = analyze_recording(s);
    EXPECT_TRUE(r.digitalSilence);
    EXPECT_FALSE(r.hasVoice);
    EXPECT_NEAR(r.peakDb, 20 * std::log10(2.0 / 32768), 1e-9);
    // Three is enough to count as sound.
    s[5] = 3;
    EXPECT_FALSE(analyze_recording(s).digitalSilence);
}

TEST(AnalyzeRecording, LoneFullScaleSample) {
    // The magnitude of -32768 is 32768, which a 16-bit integer cannot hold, so the peak has to be
    // taken in a wider type to come out as 0 dB. The single short window serves as both the
    // loudest and the floor.
    const auto r = analyze_recording(Samples{-32768});
    EXPECT_EQ(r.peakDb, 0.0);
    EXPECT_EQ(r.loudestDb, 0.0);
    EXPECT_EQ(r.floorDb, 0.0);
    EXPECT_FALSE(r.digitalSilence);
    EXPECT_TRUE(r.clipped);
    EXPECT_FALSE(r.hasVoice);
}

TEST(AnalyzeRecording, ClippedMeansMoreThanFivePercentAtOrBeyond32000) {
    struct Case {
        std::vector<std::int16_t> loud;  // placed among quiet samples, 20 in all
        bool clipped;
    };
    const Case cases[] = {
        {{32000}, false},             // exactly 5 %
        {{32000, 32000}, true},
        {{-32000, -32768}, true},
        {{31999, -31999, 31999}, false},
        {{32767, -32000}, true},
    };
    for (const auto& c : cases) {
        // With 20 samples each loud one weighs 5 %, so one stays on the limit and two, at 10 %,
        // pass it. The filler value 100 is far below 32000 and never counts.
        Samples s(20, 100);
        std::copy(c.loud.begin(), c.loud.end(), s.begin());
        EXPECT_EQ(analyze_recording(s).clipped, c.clipped) << c.loud.size();
    }
}

TEST(AnalyzeRecording, FullScaleSquareWaveIsJustBelowZeroDb) {
    Samples s;
    for (int i = 0; i < 480; ++i) s.push_back(i % 2 ? 32767 : -32767);
    const auto r = analyze_recording(s);
    // 20·log10(32767/32768) is -0.000265: the reference is 32768, so positive full scale never
    // quite reaches 0 dB.
    EXPECT_NEAR(r.loudestDb, -0.000265, 1e-6);
    EXPECT_TRUE(r.clipped);
}

TEST(AnalyzeRecording, FloorIsTheTenthPercentileWindow) {
    // w square-wave windows, loudest first, window k (from the quietest) of
    // amplitude 100·(k + 1); the last window is cut short, which changes only
    // its length.
    struct Case {
        int w;
        // Index w/10, rounded down, in the list sorted from quiet to loud: 9 windows give 0, 10
        // give 1 and 100 give 10.
        int floor_index;
    };
    auto db_of = [](int amplitude) { return 20 * std::log10(amplitude / 32768.0); };
    for (const Case c : {Case{1, 0}, Case{9, 0}, Case{10, 1}, Case{20, 2}, Case{100, 10}}) {
        Samples s;
        // Writing the loudest window first makes time order the reverse of level order, so a floor
        // picked without sorting would be wrong. The short window's RMS must be divided by its own
        // 100 samples, not by 480.
        for (int k = c.w - 1; k >= 0; --k) {
            const auto a = static_cast<std::int16_t>(100 * (k + 1));
            for (int i = 0; i < (k == 0 ? 100 : 480); ++i) s.push_back(i % 2 ? a : static_cast<std::int16_t>(-a));
        }
        const auto r = analyze_recording(s);
        // For w = 20 the floor is window 2, of amplitude 300, or about -40.8 dB.
        EXPECT_NEAR(r.floorDb, db_of(100 * (c.floor_index + 1)), 1e-9) << c.w;
        EXPECT_NEAR(r.loudestDb, db_of(100 * c.w), 1e-9) << c.w;
        EXPECT_NEAR(r.peakDb, db_of(100 * c.w), 1e-9) << c.w;
    }
}

TEST(AnalyzeRecording, VoiceNeedsTheNinetyFifthPercentileWindow) {
    // Quiet windows at -80 dB and loud ones at -30 dB: voice only when the
    // window at index floor(w·95/100) of the sorted list is a loud one.
    struct Case {
        int w;
        int loud;
        bool voice;
    };
    // Nine windows give index floor(8.55) = 8, the last one, so a single loud window is enough.
    // With 100 windows and 4 loud ones, the loud ones sit at 96 to 99 and index 95 is still quiet.
    const Case cases[] = {
        {1, 1, false},  // a lone window is its own floor
        {9, 1, true},   {9, 0, false},  {10, 1, true},   {20, 1, true},
        {100, 5, true},  // index 95 is the quietest loud one
        {100, 4, false},
    };
    for (const auto& c : cases) {
        const auto r = analyze_recording(windows({{c.w - c.loud, -80.0}, {c.loud, -30.0}}));
        EXPECT_EQ(r.hasVoice, c.voice) << c.w << " windows, " << c.loud << " loud";
    }
}

TEST(AnalyzeRecording, VoiceThresholds) {
    // Ten seconds: 334 windows, the last one short.
    auto speech = [](double floor_db, double p95_db) {
        // 333 full windows and 160 samples make 160000 samples. Sorted, the floor is index 33,
        // among the 300 quiet windows, and the 95th percentile is index 317, among the 34 loud
        // ones.
        Samples s = windows({{300, floor_db}, {33, p95_db}});
        add_window(s, p95_db, 160);
        return s;
    };
    struct Case {
        double floor_db, p95_db;
        bool voice;
    };
    // Voice needs both a gap over the floor and an absolute level. After rounding, -55.8 dB
    // becomes amplitude 53 and -56.3 dB becomes 50, which keeps them on either side of -56 dB.
    const Case cases[] = {
        {-60.0, -30.0, true},
        {-44.0, -30.0, false},   // 14 dB over the floor
        {-48.0, -30.0, true},    // 18 dB
        {-80.0, -55.8, true},
        {-80.0, -56.3, false},   // not above -56 dB
    };
    for (const auto& c : cases) {
        const auto r = analyze_recording(speech(c.floor_db, c.p95_db));
        EXPECT_EQ(r.hasVoice, c.voice) << c.floor_db << " " << c.p95_db;
        EXPECT_FALSE(r.clipped);
    }
    // Clipping rules voice out however well it sits over the floor.
    Samples clipped = windows({{10, -60.0}, {10, 0.0}});
    EXPECT_TRUE(analyze_recording(clipped).clipped);
    EXPECT_FALSE(analyze_recording(clipped).hasVoice);
}

TEST(LevelReportJson, KeysInOrderAndDecibelsAsDoubles) {
    EXPECT_EQ(level_report_json(analyze_recording({})).dump(),
              R"({"peakDb":-120.0,"loudestDb":-120.0,"floorDb":-120.0,)"
              R"("digitalSilence":true,"clipped":false,"hasVoice":false})");
    // Only the decibels are set, so the expected text also pins the defaults of the three flags.
    // JSON has no NaN or infinity, and both must come out as null.
    LevelReport odd;
    odd.peakDb = std::nan("");
    odd.loudestDb = -3.5;
    odd.floorDb = INFINITY;
    EXPECT_EQ(level_report_json(odd).dump(),
              R"({"peakDb":null,"loudestDb":-3.5,"floorDb":null,)"
              R"("digitalSilence":true,"clipped":false,"hasVoice":false})");
}

// Reads four bytes, lowest first, without checking bounds, so callers must know the size. The top
// byte is widened before its shift because in a plain int a value of 0x80 or more would run into
// the sign bit.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(EncodeWav, HeaderOfNoSamples) {
    // The RIFF size is 36 because it leaves out the first 8 of the 44 header bytes. 0x80, 0x3e is
    // 16000 samples a second and 0x00, 0x7d is 32000 bytes a second, at two bytes per mono sample.
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0x00, 0x7d, 0, 0,
        2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(encode_wav({}, 16000), expected);
}

TEST(EncodeWav, SizesAndRatesFollowTheCaller) {
    struct Case {
        std::size_t n;
        std::uint32_t rate;
    };
    for (const Case c : {Case{16000, 16000}, Case{3, 22050}, Case{1, 8000}}) {
        const auto wav = encode_wav(Samples(c.n, 0), c.rate);
        // This has to hold before the header is read by offset. Three samples give 6 data bytes, a
        // RIFF size of 42 and a file of 50 bytes.
        ASSERT_EQ(wav.size(), 44 + 2 * c.n);
        EXPECT_EQ(u32_at(wav, 4), 36 + 2 * c.n);
        EXPECT_EQ(u32_at(wav, 24), c.rate);
        EXPECT_EQ(u32_at(wav, 28), 2 * c.rate);
        EXPECT_EQ(u32_at(wav, 40), 2 * c.n);
    }
    EXPECT_EQ(encode_wav(Samples(16000, 0), 16000).size(), 32044u);
}

TEST(EncodeWav, SamplesAreLittleEndian) {
    // -2 is 0xfffe in two's complement, stored as fe ff; 0x1234 has two different bytes, so a
    // swapped order would show.
    const auto wav = encode_wav(Samples{-2, 0x1234, -32768}, 16000);
    const std::vector<std::uint8_t> data(wav.begin() + 44, wav.end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xfe, 0xff, 0x34, 0x12, 0x00, 0x80}));
}

}  // namespace
}  // namespace vornask
