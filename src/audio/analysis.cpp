/*
 * Reduces a recording to levels and flags, and builds WAV bytes from samples. The analysis takes
 * the peak over all samples, then sorts the RMS values of short windows so that the loudest, a
 * high percentile and the floor can be read by index. These values stay linear until level_db
 * turns them into decibels. WAV header and data are made separately, so a body can be produced in
 * pieces; encode_wav joins them in one buffer.
 */
#include "audio/analysis.h"

#include <algorithm>
#include <cmath>

#include "core/mapped_allocator.h"

namespace vornask {
namespace {

constexpr std::size_t kWindow = 480;  // 30 ms at 16 kHz
constexpr int kClipLevel = 32000;

// Writes the header's fields one after another.
struct HeaderWriter {
    std::array<std::uint8_t, kWavHeaderBytes>& out;
    std::size_t at = 0;

    void u16(std::uint16_t v) {
        out[at++] = static_cast<std::uint8_t>(v & 0xff);
        out[at++] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out[at++] = static_cast<std::uint8_t>(v >> shift);
    }
    void tag(const char (&name)[5]) {
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(name[i]);
    }
};

}  // namespace

double level_db(double x) {
    // Written as a negated comparison so that NaN also gives -120.
    if (!(x > 0.0)) return -120.0;
    return std::max(20.0 * std::log10(x), -120.0);
}

LevelReport analyze_recording(std::span<const std::int16_t> samples) {
    LevelReport report;
    const std::size_t n = samples.size();
    if (n == 0) return report;

    // Widened to int before abs, because the magnitude of -32768 does not fit in 16 bits.
    std::uint32_t peak = 0;
    for (std::int16_t s : samples)
        peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(s))));

    // One level a 30 ms window: a long recording's run to megabytes, which go
    // back to the system with the analysis, as the recording's own do.
    std::vector<double, MappedAllocator<double>> windows;
    // Rounded up, since the last window may be short: 1000 samples give windows of 480, 480 and
    // 40.
    windows.reserve((n + kWindow - 1) / kWindow);
    for (std::size_t start = 0; start < n; start += kWindow) {
        const std::size_t k = std::min(kWindow, n - start);
        double sum = -0.0;
        for (std::size_t i = start; i < start + k; ++i) {
            const double v = static_cast<double>(samples[i]) / 32768.0;
            sum += v * v;
        }
        // Divides by the window's real length, so a short last window is not measured as quieter
        // than it is.
        windows.push_back(std::sqrt(sum / static_cast<double>(k)));
    }
    std::sort(windows.begin(), windows.end());
    const std::size_t w = windows.size();
    const double loudest = windows.back();
    // Both indexes stay below w: 100 windows give 95 and 10, a single one gives 0 for both.
    const double p95 = windows[w * 95 / 100];
    const double floor = windows[w / 10];

    std::size_t clips = 0;
    for (std::int16_t s : samples)
        if (s >= kClipLevel || s <= -kClipLevel) ++clips;

    report.peakDb = level_db(static_cast<double>(peak) / 32768.0);
    report.loudestDb = level_db(loudest);
    report.floorDb = level_db(floor);
    report.digitalSilence = peak < 3;
    // Integer form of clips / n > 5 %: of 16000 samples, 800 clipped ones are not enough, 801 are.
    report.clipped = 20 * clips > n;
    // Loud windows must stand out from the floor, not just be loud: -30 dB over a floor of -50
    // counts as voice, a steady hum at -30 does not. A recording of one window has no such
    // difference and never counts.
    report.hasVoice = peak >= 3 && !report.clipped && p95 > 0.0 && level_db(p95) > -56.0 &&
                      level_db(p95) - report.floorDb > 15.0;
    return report;
}

nlohmann::ordered_json level_report_json(const LevelReport& report) {
    // nlohmann writes NaN and infinities as null, the shortest round-trip
    // form otherwise (-120.0 stays "-120.0").
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["peakDb"] = report.peakDb;
    j["loudestDb"] = report.loudestDb;
    j["floorDb"] = report.floorDb;
    j["digitalSilence"] = report.digitalSilence;
    j["clipped"] = report.clipped;
    j["hasVoice"] = report.hasVoice;
    return j;
}

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::size_t samples, std::uint32_t rate) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(2 * samples);
    std::array<std::uint8_t, kWavHeaderBytes> header{};
    HeaderWriter out{header};
    out.tag("RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes.
    out.u32(data_size + 36);
    out.tag("WAVE");
    out.tag("fmt ");
    out.u32(16);
    out.u16(1);  // PCM
    out.u16(1);  // mono
    out.u32(rate);
    out.u32(rate * 2);
    out.u16(2);
    out.u16(16);
    out.tag("data");
    out.u32(data_size);
    return header;
}

void copy_wav_data(std::span<const std::int16_t> samples, std::uint64_t offset, std::span<char> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t byte = offset + i;
        // The offset may fall inside a sample: byte 5 is the high byte of sample 2.
        const auto sample = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(byte / 2)]);
        out[i] = static_cast<char>(byte % 2 == 0 ? sample & 0xff : sample >> 8);
    }
}

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate) {
    const auto header = wav_header(samples.size(), rate);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.resize(kWavHeaderBytes + 2 * samples.size());
    copy_wav_data(samples, 0, {reinterpret_cast<char*>(out.data()) + kWavHeaderBytes, 2 * samples.size()});
    return out;
}

}  // namespace vornask
