#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornask {

std::vector<float> sinc_filter_bank(double cutoff, std::uint64_t half) {
    const std::uint64_t taps = 2 * half + 1;
    const double pi = std::numbers::pi;
    const double width = static_cast<double>(half) + 1.0;
    std::vector<float> bank;
    bank.reserve(kFilterPhases * taps);
    std::vector<double> phase(taps);
    for (std::uint64_t p = 0; p < kFilterPhases; ++p) {
        double sum = -0.0;
        for (std::uint64_t j = 0; j < taps; ++j) {
            const double t = static_cast<double>(j) - static_cast<double>(half) -
                             static_cast<double>(p) / static_cast<double>(kFilterPhases);
            const double ideal =
                std::abs(t) < 1e-9 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
            // Blackman window reaching zero one sample beyond the outermost tap.
            const double window =
                0.42 + 0.5 * std::cos(pi * t / width) + 0.08 * std::cos(2.0 * pi * t / width);
            phase[j] = window * ideal;
            sum += phase[j];
        }
        for (std::uint64_t j = 0; j < taps; ++j) bank.push_back(static_cast<float>(phase[j] / sum));
    }
    return bank;
}

namespace {

// Every output is a sum taken strictly in tap order, one float rounding per
// multiply and per add, starting from -0. The faster paths below compute
// several outputs at once, one per vector lane, each lane still in that
// order, so they give the very same samples as this one.
float dot_clipped(const float* history, std::int64_t held, std::int64_t first, const float* c,
                  std::uint64_t taps) {
    float acc = -0.0f;
    for (std::uint64_t i = 0; i < taps; ++i) {
        const std::int64_t k = first + static_cast<std::int64_t>(i);
        const float x = k >= 0 && k < held ? history[k] : 0.0f;
        acc += x * c[i];
    }
    return acc;
}

constexpr std::size_t kLanes = 8;

// Eight outputs with arbitrary starts and phases, without vector gathers.
void dot_lanes(const float* history, const std::int64_t* first, const std::uint32_t* phase,
               const float* coefficients, std::uint64_t taps, std::size_t lanes, float* dst) {
    const float* x[kLanes];
    const float* c[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
        const std::size_t from = k < lanes ? k : lanes - 1;
        x[k] = history + first[from];
        c[k] = coefficients + phase[from] * taps;
    }
    float acc[kLanes];
    for (float& a : acc) a = -0.0f;
    for (std::uint64_t i = 0; i < taps; ++i)
        for (std::size_t k = 0; k < kLanes; ++k) acc[k] += x[k][i] * c[k][i];
    for (std::size_t k = 0; k < lanes; ++k) dst[k] = acc[k];
}

// Splits n samples into `stride` rows: row r gets from[r], from[r + stride], ….
template <int S>
void split_rows_fixed(const float* from, std::size_t n, std::size_t row, float* rows) {
    std::size_t m = 0;
    for (; (m + 1) * S <= n; ++m)
        for (int r = 0; r < S; ++r) rows[r * row + m] = from[m * S + r];
    for (int r = 0; m * S + r < n; ++r) rows[r * row + m] = from[m * S + r];
}

void split_rows(const float* from, std::size_t n, std::int64_t stride, std::size_t row, float* rows) {
    switch (stride) {
        case 2: return split_rows_fixed<2>(from, n, row, rows);
        case 3: return split_rows_fixed<3>(from, n, row, rows);
        case 6: return split_rows_fixed<6>(from, n, row, rows);
        default:
            for (std::size_t k = 0; k < n; ++k)
                rows[(k % static_cast<std::size_t>(stride)) * row + k / static_cast<std::size_t>(stride)] = from[k];
    }
}

// Outputs whose filters start a fixed stride apart, all with phase 0: lane j
// of tap i reads rows[offset[i] + j], a plain vector load.
void dot_strided_plain(const float* rows, const std::size_t* offset, const float* c,
                       std::uint64_t taps, std::size_t count, float* dst) {
    for (std::size_t j0 = 0; j0 < count; j0 += kLanes) {
        float acc[kLanes];
        for (float& a : acc) a = -0.0f;
        for (std::uint64_t i = 0; i < taps; ++i) {
            const float* x = rows + offset[i] + j0;
            for (std::size_t k = 0; k < kLanes; ++k) acc[k] += x[k] * c[i];
        }
        for (std::size_t k = 0; k < kLanes && j0 + k < count; ++k) dst[j0 + k] = acc[k];
    }
}

#if defined(__x86_64__) && !defined(__FMA__)
#define VORNASK_AVX2_KERNELS 1

// The target lacks "fma" on purpose: a fused multiply-add would round once
// where the definition rounds twice.
__attribute__((target("avx2"))) void dot_strided_avx2(const float* rows, const std::size_t* offset,
                                                      const float* c, std::uint64_t taps,
                                                      std::size_t count, float* dst) {
    for (std::size_t j0 = 0; j0 < count; j0 += 4 * kLanes) {
        __m256 a0 = _mm256_set1_ps(-0.0f), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t i = 0; i < taps; ++i) {
            const float* x = rows + offset[i] + j0;
            const __m256 ci = _mm256_broadcast_ss(c + i);
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(x), ci));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(x + 8), ci));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(x + 16), ci));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(x + 24), ci));
        }
        alignas(32) float out[4 * kLanes];
        _mm256_store_ps(out, a0);
        _mm256_store_ps(out + 8, a1);
        _mm256_store_ps(out + 16, a2);
        _mm256_store_ps(out + 24, a3);
        for (std::size_t k = 0; k < 4 * kLanes && j0 + k < count; ++k) dst[j0 + k] = out[k];
    }
}

// The same with sixteen lanes. This target has fused multiply-add, so the
// library is built with -ffp-contract=off: a fused operation would round
// once where the definition rounds twice.
__attribute__((target("avx512f"))) void dot_strided_avx512(const float* rows, const std::size_t* offset,
                                                           const float* c, std::uint64_t taps,
                                                           std::size_t count, float* dst) {
    for (std::size_t j0 = 0; j0 < count; j0 += 4 * kLanes) {
        __m512 a0 = _mm512_set1_ps(-0.0f), a1 = a0;
        for (std::uint64_t i = 0; i < taps; ++i) {
            const float* x = rows + offset[i] + j0;
            const __m512 ci = _mm512_set1_ps(c[i]);
            a0 = _mm512_add_ps(a0, _mm512_mul_ps(_mm512_loadu_ps(x), ci));
            a1 = _mm512_add_ps(a1, _mm512_mul_ps(_mm512_loadu_ps(x + 16), ci));
        }
        alignas(64) float out[4 * kLanes];
        _mm512_store_ps(out, a0);
        _mm512_store_ps(out + 16, a1);
        for (std::size_t k = 0; k < 4 * kLanes && j0 + k < count; ++k) dst[j0 + k] = out[k];
    }
}

// Sixteen outputs with arbitrary starts and phases: each tap gathers the
// sixteen input samples and the sixteen coefficients (from the tap-major
// table, so the phase is the index).
__attribute__((target("avx2"))) void dot_gather_avx2(const float* history, const std::int64_t* first,
                                                     const std::uint32_t* phase, const float* by_tap,
                                                     std::uint64_t taps, std::size_t count,
                                                     float* dst) {
    for (std::size_t j0 = 0; j0 < count; j0 += 2 * kLanes) {
        alignas(32) std::int32_t fx[2 * kLanes];
        alignas(32) std::int32_t ph[2 * kLanes];
        for (std::size_t k = 0; k < 2 * kLanes; ++k) {
            const std::size_t from = j0 + k < count ? j0 + k : count - 1;
            fx[k] = static_cast<std::int32_t>(first[from]);
            ph[k] = static_cast<std::int32_t>(phase[from]);
        }
        const __m256i f0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(fx));
        const __m256i f1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(fx + 8));
        const __m256i p0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(ph));
        const __m256i p1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(ph + 8));
        __m256 a0 = _mm256_set1_ps(-0.0f), a1 = a0;
        for (std::uint64_t i = 0; i < taps; ++i) {
            const float* x = history + i;
            const float* c = by_tap + i * kFilterPhases;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_i32gather_ps(x, f0, 4),
                                                 _mm256_i32gather_ps(c, p0, 4)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_i32gather_ps(x, f1, 4),
                                                 _mm256_i32gather_ps(c, p1, 4)));
        }
        alignas(32) float out[2 * kLanes];
        _mm256_store_ps(out, a0);
        _mm256_store_ps(out + 8, a1);
        for (std::size_t k = 0; k < 2 * kLanes && j0 + k < count; ++k) dst[j0 + k] = out[k];
    }
}

// Sixteen neighbouring outputs from the schedule: each input sample in turn
// is multiplied by the coefficient every lane's filter has for it and added
// in the lanes whose filters read it, so each lane still sums in tap order.
__attribute__((target("avx512f"))) void dot_scheduled_avx512(const float* x, const float* c,
                                                             const std::uint16_t* masks,
                                                             std::uint32_t span, float* out) {
    __m512 acc = _mm512_set1_ps(-0.0f);
    for (std::uint32_t r = 0; r < span; ++r) {
        const __m512 product = _mm512_mul_ps(_mm512_set1_ps(x[r]), _mm512_loadu_ps(c + 16 * r));
        acc = _mm512_mask_add_ps(acc, static_cast<__mmask16>(masks[r]), acc, product);
    }
    _mm512_store_ps(out, acc);
}

// Lane k of entry m is all ones when bit k of m is set: the blend masks.
struct LaneMasks {
    alignas(32) std::int32_t bits[256][8];
    LaneMasks() {
        for (int m = 0; m < 256; ++m)
            for (int k = 0; k < 8; ++k) bits[m][k] = (m >> k) & 1 ? -1 : 0;
    }
};

// The same with eight lanes.
__attribute__((target("avx2"))) void dot_scheduled_avx2(const float* x, const float* c,
                                                        const std::uint16_t* masks,
                                                        std::uint32_t span, float* out) {
    static const LaneMasks lane_masks;
    __m256 acc = _mm256_set1_ps(-0.0f);
    for (std::uint32_t r = 0; r < span; ++r) {
        const __m256 product = _mm256_mul_ps(_mm256_broadcast_ss(x + r), _mm256_loadu_ps(c + 8 * r));
        const __m256 mask =
            _mm256_load_ps(reinterpret_cast<const float*>(lane_masks.bits[masks[r] & 0xff]));
        acc = _mm256_blendv_ps(acc, _mm256_add_ps(acc, product), mask);
    }
    _mm256_store_ps(out, acc);
}
#endif

}  // namespace

Resampler::Resampler(std::uint32_t input_rate, ResamplerKernels kernels) {
    ratio_ = static_cast<double>(input_rate) / static_cast<double>(kSpeechRate);
    if (input_rate == kSpeechRate) return;
    const double f = std::max(ratio_, 1.0);
    cutoff_ = 0.45 / f;
    const double half_length = std::ceil(10.5 * f);
    const std::uint64_t half =
        std::max<std::uint64_t>(half_length > 0 ? static_cast<std::uint64_t>(half_length) : 0, 16);
    taps_ = 2 * half + 1;
    coefficients_ = sinc_filter_bank(cutoff_, half);
    by_tap_.resize(coefficients_.size());
    for (std::uint64_t p = 0; p < kFilterPhases; ++p)
        for (std::uint64_t i = 0; i < taps_; ++i)
            by_tap_[i * kFilterPhases + p] = coefficients_[p * taps_ + i];
#ifdef VORNASK_AVX2_KERNELS
    wide_ = kernels != ResamplerKernels::plain && __builtin_cpu_supports("avx2");
    widest_ = (kernels == ResamplerKernels::avx512 || kernels == ResamplerKernels::best) &&
              __builtin_cpu_supports("avx512f");
#else
    (void)kernels;
#endif
    schedule_ = ResamplerSchedule(input_rate, widest_ ? 16 : 8, coefficients_, taps_);
}

void Resampler::process(std::span<const float> input, bool flush, std::vector<float>& out) {
    if (pass_through()) {
        out.insert(out.end(), input.begin(), input.end());
        return;
    }
    // A device that claims a rate of 0 would ask for endless output from its
    // first sample; it gets none.
    if (!(ratio_ > 0.0)) return;

    history_.insert(history_.end(), input.begin(), input.end());
    const std::uint64_t received = base_ + history_.size();
    const std::uint64_t end =
        flush ? static_cast<std::uint64_t>(static_cast<double>(received) / ratio_) : 0;
    const std::int64_t h = static_cast<std::int64_t>(taps_ / 2);

    const std::int64_t base = static_cast<std::int64_t>(base_);
    const std::int64_t stride = static_cast<std::int64_t>(ratio_);
    std::int64_t next_input = 0;  // integer position of the output that did not come
    const std::size_t at = out.size();

    if (static_cast<double>(stride) == ratio_ && static_cast<double>(next_out_ + received) < 0x1p52 / ratio_) {
        // An integer ratio puts every output exactly on an input sample:
        // output o has position o·stride (exact in a double this far into
        // the stream), phase 0, and the filters start `stride` apart.
        const std::uint64_t s = static_cast<std::uint64_t>(stride);
        std::uint64_t stop = end;  // first output not given now
        if (!flush) {
            const std::uint64_t need = static_cast<std::uint64_t>(h) + 1;  // inputs up to o·s + h
            stop = received >= need ? (received - need) / s + 1 : 0;
        }
        stop = std::max(stop, next_out_);
        const std::size_t count = static_cast<std::size_t>(stop - next_out_);
        next_input = static_cast<std::int64_t>(stop * s);
        out.resize(at + count);
        compute_strided(out.data() + at, static_cast<std::int64_t>(next_out_ * s) - h - base, count, stride);
        next_out_ = stop;
    } else {
        // Decide which outputs this call gives and where each one's filter
        // sits; then compute them.
        std::size_t count = 0;
        std::uint64_t o = next_out_;
        auto plan = [&](std::int64_t index, std::uint32_t phase) {
            if (count == plan_first_.size()) {
                plan_first_.resize(count + count / 2 + 64);
                plan_phase_.resize(plan_first_.size());
            }
            plan_first_[count] = index - h - base;
            plan_phase_[count] = phase;
            ++count;
        };
        // No output of this call can lie beyond received / ratio + 1.
        scheduled_ = !schedule_.empty() &&
                     static_cast<double>(next_out_) + static_cast<double>(received) / ratio_ + 2.0 <
                         static_cast<double>(schedule_.exact_below());
        if (scheduled_) {
            for (;; ++o) {
                const std::int64_t index = schedule_.index(o);
                if (flush ? o >= end : static_cast<std::uint64_t>(h + index) >= received) break;
                plan(index, schedule_.phase(o));
            }
            next_input = filter_position(static_cast<double>(o) * ratio_).floor;
        } else {
            for (;; ++o) {
                const FilterPosition pos = filter_position(static_cast<double>(o) * ratio_);
                next_input = pos.floor;
                if (flush ? o >= end : static_cast<std::uint64_t>(h + pos.index) >= received) break;
                plan(pos.index, pos.phase);
            }
        }
        plan_start_ = next_out_;
        next_out_ = o;
        out.resize(at + count);
        compute(out.data() + at, count);
    }

    const std::int64_t keep = std::max<std::int64_t>(next_input - h, 0);
    if (static_cast<std::uint64_t>(keep) > base_) {
        const std::uint64_t drop =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(keep) - base_, history_.size());
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
}

void Resampler::compute(float* dst, std::size_t count) {
    const std::int64_t held = static_cast<std::int64_t>(history_.size());
    const std::int64_t taps = static_cast<std::int64_t>(taps_);
    const float* history = history_.data();
    auto clipped = [&](std::size_t j) {
        dst[j] = dot_clipped(history, held, plan_first_[j],
                             coefficients_.data() + plan_phase_[j] * taps_, taps_);
    };
    // Filter starts only grow, so the outputs that reach past the samples
    // held (the stream's first ones, the flushed tail) sit at either end.
    std::size_t lo = 0;
    while (lo < count && plan_first_[lo] < 0) clipped(lo++);
    std::size_t hi = count;
    while (hi > lo && plan_first_[hi - 1] + taps > held) clipped(--hi);
    if (lo == hi) return;
    if (compute_scheduled(dst, lo, hi)) return;
#ifdef VORNASK_AVX2_KERNELS
    if (wide_) {
        dot_gather_avx2(history, plan_first_.data() + lo, plan_phase_.data() + lo, by_tap_.data(),
                        taps_, hi - lo, dst + lo);
        return;
    }
#endif
    for (std::size_t k = lo; k < hi; k += kLanes)
        dot_lanes(history, plan_first_.data() + k, plan_phase_.data() + k, coefficients_.data(),
                  taps_, std::min(kLanes, hi - k), dst + k);
}

// Outputs lo … hi − 1 of this call (none of them reaching past the samples
// held), a group of neighbouring outputs at a time from the schedule.
bool Resampler::compute_scheduled(float* dst, std::size_t lo, std::size_t hi) {
#ifdef VORNASK_AVX2_KERNELS
    if (!scheduled_ || !wide_) return false;
    const std::size_t lanes = schedule_.lanes();
    const std::uint64_t from = plan_start_ + lo;
    const std::uint64_t to = plan_start_ + hi;
    alignas(64) float lane_out[16];
    for (std::uint64_t first = from / lanes * lanes; first < to; first += lanes) {
        const ResamplerSchedule::Group group = schedule_.group(first);
        const std::size_t a = static_cast<std::size_t>(std::max(from, first) - first);
        const std::size_t b = static_cast<std::size_t>(std::min<std::uint64_t>(to, first + lanes) - first);
        const std::uint32_t r_begin = group.offsets[a];
        const std::uint32_t r_end = group.offsets[b - 1] + static_cast<std::uint32_t>(taps_);
        const float* x = history_.data() + plan_first_[first + a - plan_start_];
        const float* c = group.coefficients + std::size_t{r_begin} * lanes;
        const std::uint16_t* m = group.masks + r_begin;
        if (lanes == 16)
            dot_scheduled_avx512(x, c, m, r_end - r_begin, lane_out);
        else
            dot_scheduled_avx2(x, c, m, r_end - r_begin, lane_out);
        for (std::size_t k = a; k < b; ++k) dst[first + k - plan_start_] = lane_out[k];
    }
    return true;
#else
    (void)dst;
    (void)lo;
    (void)hi;
    return false;
#endif
}

void Resampler::compute_strided(float* dst, std::int64_t first, std::size_t count, std::int64_t stride) {
    const std::int64_t held = static_cast<std::int64_t>(history_.size());
    const std::int64_t taps = static_cast<std::int64_t>(taps_);
    const float* c = coefficients_.data();
    // The stream's first outputs and the flushed tail read silence beyond
    // the samples held; they sit at either end.
    std::size_t lo = 0;
    while (lo < count && first + stride * static_cast<std::int64_t>(lo) < 0) {
        dst[lo] = dot_clipped(history_.data(), held, first + stride * static_cast<std::int64_t>(lo), c, taps_);
        ++lo;
    }
    std::size_t hi = count;
    while (hi > lo && first + stride * static_cast<std::int64_t>(hi - 1) + taps > held) {
        --hi;
        dst[hi] = dot_clipped(history_.data(), held, first + stride * static_cast<std::int64_t>(hi), c, taps_);
    }
    if (lo == hi) return;
    first += stride * static_cast<std::int64_t>(lo);
    dst += lo;
    count = hi - lo;

    // Row r of lanes_ holds history[first + stride·m + r] for m = 0, 1, …, so
    // tap i of eight neighbouring outputs is one plain load from row i % stride
    // at i / stride. Rows are padded with zeros for the last, partly used block.
    const std::size_t blocks = (count + 4 * kLanes - 1) / (4 * kLanes) * (4 * kLanes);
    const std::size_t row = blocks + taps_ / static_cast<std::uint64_t>(stride) + 1;
    const std::size_t size = row * static_cast<std::size_t>(stride);
    if (lanes_.size() < size) lanes_.resize(size);
    std::fill(lanes_.begin(), lanes_.begin() + static_cast<std::ptrdiff_t>(size), 0.0f);
    const std::int64_t last = std::min<std::int64_t>(held, first + static_cast<std::int64_t>(size));
    split_rows(history_.data() + first, static_cast<std::size_t>(last - first), stride, row, lanes_.data());

    offsets_.resize(taps_);
    std::size_t r = 0, m = 0;
    for (std::uint64_t i = 0; i < taps_; ++i) {
        offsets_[i] = r * row + m;
        if (++r == static_cast<std::size_t>(stride)) {
            r = 0;
            ++m;
        }
    }
#ifdef VORNASK_AVX2_KERNELS
    if (widest_) {
        dot_strided_avx512(lanes_.data(), offsets_.data(), c, taps_, count, dst);
        return;
    }
    if (wide_) {
        dot_strided_avx2(lanes_.data(), offsets_.data(), c, taps_, count, dst);
        return;
    }
#endif
    dot_strided_plain(lanes_.data(), offsets_.data(), c, taps_, count, dst);
}

std::int16_t to_pcm16(float x) {
    if (std::isnan(x)) return 0;
    const float scaled = std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(scaled);
}

}  // namespace vornask
