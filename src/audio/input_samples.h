#pragma once
// The first steps of every capture buffer: interleaved device samples of any
// supported type become one mono float per frame, then a first-order DC
// blocker near 30 Hz removes the offset some microphones carry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vornask {

inline float sample_to_float(float x) { return x; }
inline float sample_to_float(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float sample_to_float(std::int32_t x) { return static_cast<float>(x) / 2147483648.0f; }
inline float sample_to_float(std::uint16_t x) {
    return static_cast<float>(static_cast<std::int32_t>(x) - 32768) / 32768.0f;
}

// Appends one mono sample per frame of `channels` samples (a last, shorter
// group is a frame of its own) to `out`: the mean of the frame, or 0 when
// that is not finite. `bytes` holds native-endian samples of type T and need
// not be aligned; trailing bytes that make no whole sample are ignored.
template <class T>
void mix_to_mono(std::span<const std::byte> bytes, std::uint16_t channels, std::vector<float>& out) {
    const std::size_t per_frame = channels < 2 ? 1 : channels;
    const std::size_t n = bytes.size() / sizeof(T);
    out.reserve(out.size() + (n + per_frame - 1) / per_frame);
    const std::byte* p = bytes.data();
    for (std::size_t start = 0; start < n; start += per_frame) {
        const std::size_t count = std::min(per_frame, n - start);
        float sum = -0.0f;
        for (std::size_t i = 0; i < count; ++i) {
            T x;
            std::memcpy(&x, p + (start + i) * sizeof(T), sizeof(T));
            sum += sample_to_float(x);
        }
        const float mean = sum / static_cast<float>(count);
        out.push_back(std::isfinite(mean) ? mean : 0.0f);
    }
}

// The DC blocker's coefficient for a sample rate: 1 - 2π·30/rate, kept
// between 0.9 and 0.9999 (a rate of 0 counts as 1).
float dc_filter_alpha(std::uint32_t rate);

struct DcFilter {
    float alpha = 0.0f;
    float prev_x = 0.0f;
    float prev_y = 0.0f;
    bool primed = false;  // false until the stream's first sample went through

    explicit DcFilter(std::uint32_t rate) : alpha(dc_filter_alpha(rate)) {}
    // Filters in place; the state carries to the next buffer.
    void run(std::span<float> samples);
};

}  // namespace vornask
