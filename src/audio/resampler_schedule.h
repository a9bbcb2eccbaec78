#pragma once
// At a rate of r Hz the positions o·r/16000 of the outputs repeat their
// fractions every q outputs (q = 16000 / gcd(r, 16000); 160 at 44.1 kHz),
// advancing p = r / gcd input samples each time. The schedule tabulates one
// such stretch once per stream: where each output's filter starts and with
// which phase, and, for the vector kernels, the coefficients of `lanes`
// neighbouring outputs laid side by side input sample by input sample, so an
// input sample meets every filter that reads it through one plain load.
//
// It is worked out in integers from the exact fraction, and agrees with
// filter_position(o · ratio) for every output below `exact_below()`: there the
// double's rounding error stays smaller than the distance of any exact
// position to a rounding boundary.
#include <cstdint>
#include <vector>

namespace vornask {

class ResamplerSchedule {
public:
    ResamplerSchedule() = default;
    // Empty for integer ratios and for stretches too long to tabulate.
    ResamplerSchedule(std::uint32_t input_rate, std::size_t lanes,
                      const std::vector<float>& coefficients, std::uint64_t taps);

    bool empty() const { return slots_ == 0; }
    std::uint64_t exact_below() const { return exact_below_; }

    // The input sample output o's filter is centred on (the position's floor
    // plus one when its fraction rounds up to a whole sample), and the phase.
    std::int64_t index(std::uint64_t o) const {
        return static_cast<std::int64_t>((o / slots_) * advance_) + index_[o % slots_];
    }
    std::uint32_t phase(std::uint64_t o) const { return phase_[o % slots_]; }

    // The `lanes` outputs from a multiple of `lanes`: lane k's filter starts
    // offset(k) input samples after lane 0's; at input sample r after lane 0's
    // first tap, lane k multiplies by coefficients(r)[k] when bit k of mask(r)
    // is set, and takes no part otherwise.
    struct Group {
        const std::uint32_t* offsets;
        const float* coefficients;  // `lanes` per input sample
        const std::uint16_t* masks;
        std::uint32_t span;         // input samples the group reads
    };
    Group group(std::uint64_t first_output) const;
    std::size_t lanes() const { return lanes_; }

private:
    std::size_t lanes_ = 0;
    std::uint64_t slots_ = 0;    // outputs tabulated, a multiple of lanes_
    std::uint64_t advance_ = 0;  // input samples they advance
    std::uint64_t exact_below_ = 0;
    std::vector<std::int64_t> index_;
    std::vector<std::uint32_t> phase_;
    std::vector<std::uint32_t> offsets_;     // per slot, from its group's first lane
    std::vector<std::size_t> group_at_;      // per group, into coefficients_ and masks_
    std::vector<std::uint32_t> group_span_;
    std::vector<float> coefficients_;
    std::vector<std::uint16_t> masks_;
};

}  // namespace vornask
