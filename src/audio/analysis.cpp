#include "audio/analysis.h"

#include <algorithm>
#include <cmath>

namespace vornask {
namespace {

constexpr std::size_t kWindow = 480;  // 30 ms at 16 kHz
constexpr int kClipLevel = 32000;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

double level_db(double x) {
    if (!(x > 0.0)) return -120.0;
    return std::max(20.0 * std::log10(x), -120.0);
}

LevelReport analyze_recording(std::span<const std::int16_t> samples) {
    LevelReport report;
    const std::size_t n = samples.size();
    if (n == 0) return report;

    std::uint32_t peak = 0;
    for (std::int16_t s : samples)
        peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(s))));

    std::vector<double> windows;
    windows.reserve((n + kWindow - 1) / kWindow);
    for (std::size_t start = 0; start < n; start += kWindow) {
        const std::size_t k = std::min(kWindow, n - start);
        double sum = -0.0;
        for (std::size_t i = start; i < start + k; ++i) {
            const double v = static_cast<double>(samples[i]) / 32768.0;
            sum += v * v;
        }
        windows.push_back(std::sqrt(sum / static_cast<double>(k)));
    }
    std::sort(windows.begin(), windows.end());
    const std::size_t w = windows.size();
    const double loudest = windows.back();
    const double p95 = windows[w * 95 / 100];
    const double floor = windows[w / 10];

    std::size_t clips = 0;
    for (std::int16_t s : samples)
        if (s >= kClipLevel || s <= -kClipLevel) ++clips;

    report.peakDb = level_db(static_cast<double>(peak) / 32768.0);
    report.loudestDb = level_db(loudest);
    report.floorDb = level_db(floor);
    report.digitalSilence = peak < 3;
    report.clipped = 20 * clips > n;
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

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, std::uint32_t rate) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(2 * samples.size());
    std::vector<std::uint8_t> out;
    out.reserve(44 + 2 * samples.size());
    put_tag(out, "RIFF");
    put_u32(out, data_size + 36);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, rate);
    put_u32(out, rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_size);
    for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace vornask
