#pragma once
// Every consumer of audio in the program wants 16 kHz mono signed 16-bit
// samples; devices deliver whatever rate they like. The resampler is a
// 128-phase windowed-sinc filter fed buffer by buffer; its state carries
// across buffers so the output does not depend on how the device slices its
// stream, and a flush drains the tail when recording stops.
#include <cstdint>
#include <span>
#include <vector>

#include "audio/resampler_schedule.h"

namespace vornask {

inline constexpr std::uint32_t kSpeechRate = 16000;
inline constexpr std::uint64_t kFilterPhases = 128;

// Coefficients of a low-pass with the given cutoff (cycles per input sample),
// kFilterPhases phases one after the other, each 2·half + 1 taps long, each
// phase normalised to unit gain. Phase p is the filter for an output that
// lies p/128 of an input sample to the right of an input sample.
std::vector<float> sinc_filter_bank(double cutoff, std::uint64_t half);

// Where an output falls between input samples: the input sample `index`
// (already moved one to the right when the fraction rounds up to a whole
// sample) and the phase 0 … 127 to filter with.
struct FilterPosition {
    std::int64_t floor = 0;  // the integer part of the position
    std::int64_t index = 0;  // floor, plus one when the fraction rounded to 128/128
    std::uint32_t phase = 0;
};

// For a position ≥ 0 (outputs never lie left of the stream's start); the
// fraction goes to the nearest 128th, halves away from zero.
inline FilterPosition filter_position(double position) {
    FilterPosition at;
    // Truncation is the floor here, and needs no call into the C library
    // on a path that runs for every output sample.
    at.floor = static_cast<std::int64_t>(position);
    const double scaled = (position - static_cast<double>(at.floor)) * static_cast<double>(kFilterPhases);
    std::int64_t q = static_cast<std::int64_t>(scaled);
    if (scaled - static_cast<double>(q) >= 0.5) ++q;
    const bool carry = q >= static_cast<std::int64_t>(kFilterPhases);
    at.index = at.floor + (carry ? 1 : 0);
    at.phase = carry ? 0 : static_cast<std::uint32_t>(q);
    return at;
}

// Which vector instructions the filter may use; every choice gives the same
// samples. `best` takes the widest the processor has.
enum class ResamplerKernels { plain, avx2, avx512, best };

class Resampler {
public:
    explicit Resampler(std::uint32_t input_rate, ResamplerKernels kernels = ResamplerKernels::best);

    // Filters `input` (the next samples of the stream) and appends every
    // 16 kHz sample that can be computed to `out`. Without `flush` an output
    // waits until its rightmost tap has arrived; with it, the stream counts as
    // ended: the outputs up to floor(inputs / ratio) are produced with the
    // samples past the end read as silence.
    void process(std::span<const float> input, bool flush, std::vector<float>& out);

    bool pass_through() const { return taps_ == 0; }
    double ratio() const { return ratio_; }
    double cutoff() const { return cutoff_; }
    std::uint64_t taps() const { return taps_; }
    const std::vector<float>& coefficients() const { return coefficients_; }
    // Input samples still held for later outputs.
    std::size_t pending_input() const { return history_.size(); }

private:
    void compute(float* dst, std::size_t count);
    bool compute_scheduled(float* dst, std::size_t lo, std::size_t hi);
    void compute_strided(float* dst, std::int64_t first, std::size_t count, std::int64_t stride);

    std::vector<float> coefficients_;
    // The same coefficients tap-major (tap i of phase p at i·128 + p), so
    // the filters of several outputs can be read side by side.
    std::vector<float> by_tap_;
    std::vector<float> history_;
    double ratio_ = 1.0;
    double cutoff_ = 0.0;
    std::uint64_t taps_ = 0;
    std::uint64_t base_ = 0;      // stream index of history_[0]
    std::uint64_t next_out_ = 0;  // stream index of the next output

    // Filter starts and phases worked out once per stream (non-integer
    // ratios); used while the stream is short enough for it to be exact.
    ResamplerSchedule schedule_;
    bool scheduled_ = false;  // this call's plan came from schedule_
    std::uint64_t plan_start_ = 0;  // the output of plan index 0

    // Per call: where each new output's filter starts in history_ and its phase.
    std::vector<std::int64_t> plan_first_;
    std::vector<std::uint32_t> plan_phase_;
    std::vector<float> lanes_;  // history split by position modulo an integer ratio
    std::vector<std::size_t> offsets_;
    bool wide_ = false;         // AVX2 kernels
    bool widest_ = false;       // AVX-512 kernels
};

// A filtered sample as signed 16-bit: clamped to ±1, scaled by 32767 and
// truncated towards zero, so -1.0 gives -32767 and NaN gives 0.
std::int16_t to_pcm16(float x);

}  // namespace vornask
