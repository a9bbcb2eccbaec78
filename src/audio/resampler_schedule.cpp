#include "audio/resampler_schedule.h"

#include <numeric>

#include "audio/resampler.h"

namespace vornask {

namespace {

// Longer stretches (rates sharing few factors with 16000) would need large
// tables; those rates keep the general path.
constexpr std::uint64_t kMostSlots = 1280;

}  // namespace

ResamplerSchedule::ResamplerSchedule(std::uint32_t input_rate, std::size_t lanes,
                                     const std::vector<float>& coefficients, std::uint64_t taps) {
    if (input_rate == 0 || lanes == 0 || lanes > 16 || taps == 0) return;
    const std::uint64_t g = std::gcd<std::uint64_t>(input_rate, kSpeechRate);
    const std::uint64_t p = input_rate / g;  // input samples per stretch
    const std::uint64_t q = kSpeechRate / g;  // outputs per stretch
    if (q == 1) return;                       // integer ratio: the strided path
    const std::uint64_t slots = std::lcm<std::uint64_t>(q, lanes);
    if (slots > kMostSlots) return;

    // Exact positions are multiples of 1/q; a phase rounding boundary lies at
    // least 1/(256·q) of a sample from any of them, and the double position
    // is off by at most position·2^-52. Half that margin is kept.
    const double ratio = static_cast<double>(input_rate) / static_cast<double>(kSpeechRate);
    exact_below_ = static_cast<std::uint64_t>(0x1p52 / (512.0 * static_cast<double>(q)) / ratio);

    lanes_ = lanes;
    slots_ = slots;
    advance_ = p * (slots / q);
    index_.resize(slots);
    phase_.resize(slots);
    for (std::uint64_t o = 0; o < slots; ++o) {
        const std::uint64_t whole = o * p / q;
        const std::uint64_t k = o * p % q;  // the fraction is k/q
        // 128·k/q to the nearest integer, halves up (an exact half cannot occur).
        const std::uint64_t m = (256 * k + q) / (2 * q);
        const bool carry = m == kFilterPhases;
        index_[o] = static_cast<std::int64_t>(whole + (carry ? 1 : 0));
        phase_[o] = carry ? 0 : static_cast<std::uint32_t>(m);
    }

    offsets_.resize(slots);
    for (std::uint64_t first = 0; first < slots; first += lanes) {
        const std::uint64_t last = first + lanes - 1;
        const auto span =
            static_cast<std::uint32_t>(index_[last] - index_[first] + static_cast<std::int64_t>(taps));
        group_at_.push_back(masks_.size());
        group_span_.push_back(span);
        coefficients_.resize(coefficients_.size() + span * lanes, 0.0f);
        masks_.resize(masks_.size() + span, 0);
        float* c = coefficients_.data() + group_at_.back() * lanes;
        std::uint16_t* mask = masks_.data() + group_at_.back();
        for (std::size_t k = 0; k < lanes; ++k) {
            const auto offset = static_cast<std::uint32_t>(index_[first + k] - index_[first]);
            offsets_[first + k] = offset;
            const float* filter = coefficients.data() + phase_[first + k] * taps;
            for (std::uint64_t i = 0; i < taps; ++i) {
                c[(offset + i) * lanes + k] = filter[i];
                mask[offset + i] = static_cast<std::uint16_t>(mask[offset + i] | (1u << k));
            }
        }
    }
}

ResamplerSchedule::Group ResamplerSchedule::group(std::uint64_t first_output) const {
    const std::uint64_t slot = first_output % slots_;
    const std::size_t g = static_cast<std::size_t>(slot / lanes_);
    return {offsets_.data() + slot, coefficients_.data() + group_at_[g] * lanes_,
            masks_.data() + group_at_[g], group_span_[g]};
}

}  // namespace vornask
