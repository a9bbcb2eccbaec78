#pragma once
// Measures a finished 16 kHz recording, so processing can skip recognition
// for silence or clipping and the microphone tests can report a level, and
// wraps mono 16-bit samples in a WAV file.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornask {

struct LevelReport {
    double peakDb = -120.0;     // largest magnitude, dB relative to 32768
    double loudestDb = -120.0;  // loudest 30 ms window
    double floorDb = -120.0;    // window at the 10th percentile: the noise floor
    bool digitalSilence = true; // largest magnitude below 3
    bool clipped = false;       // more than 5 % of the samples at or beyond ±32000
    bool hasVoice = false;      // looks like speech
};

// 20·log10(x), never below -120 (and -120 for x ≤ 0).
double level_db(double x);

LevelReport analyze_recording(std::span<const std::int16_t> samples);

// {"peakDb", "loudestDb", "floorDb", "digitalSilence", "clipped", "hasVoice"}
// in this order; a level that is not finite is written as null.
nlohmann::ordered_json level_report_json(const LevelReport& report);

inline constexpr std::size_t kWavHeaderBytes = 44;

// The RIFF/WAVE header (PCM, one channel, 16 bits, `rate` Hz) of a file of
// `samples` samples, little-endian.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::size_t samples, std::uint32_t rate);

// The bytes of the file's data from `offset` on (two a sample, little-endian),
// out.size() of them, for a body that is written as it is sent; `out` ends
// within the data.
void copy_wav_data(std::span<const std::int16_t> samples, std::uint64_t offset, std::span<char> out);

// The whole file: the header followed by the samples.
std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate);

}  // namespace vornask
