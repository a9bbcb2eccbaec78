#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

FilterPosition filter_position(double position) {
    FilterPosition at;
    at.floor = static_cast<std::int64_t>(std::floor(position));
    // std::round takes halves away from zero.
    const double q = std::round((position - static_cast<double>(at.floor)) *
                                static_cast<double>(kFilterPhases));
    const bool carry = q >= static_cast<double>(kFilterPhases);
    at.index = at.floor + (carry ? 1 : 0);
    at.phase = carry ? 0 : static_cast<std::uint32_t>(q);
    return at;
}

Resampler::Resampler(std::uint32_t input_rate) {
    ratio_ = static_cast<double>(input_rate) / static_cast<double>(kSpeechRate);
    if (input_rate == kSpeechRate) return;
    const double f = std::max(ratio_, 1.0);
    cutoff_ = 0.45 / f;
    const double half_length = std::ceil(10.5 * f);
    const std::uint64_t half =
        std::max<std::uint64_t>(half_length > 0 ? static_cast<std::uint64_t>(half_length) : 0, 16);
    taps_ = 2 * half + 1;
    coefficients_ = sinc_filter_bank(cutoff_, half);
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
    const std::int64_t held = static_cast<std::int64_t>(history_.size());

    std::int64_t next_input = 0;  // integer position of the output that did not come
    for (;;) {
        const std::uint64_t o = next_out_;
        const double position = static_cast<double>(o) * ratio_;
        if (flush && o >= end) {
            next_input = static_cast<std::int64_t>(std::floor(position));
            break;
        }
        const FilterPosition at = filter_position(position);
        next_input = at.floor;
        if (!flush && static_cast<std::uint64_t>(h + at.index) >= received) break;

        const std::int64_t first = at.index - h - static_cast<std::int64_t>(base_);
        const float* c = coefficients_.data() + at.phase * taps_;
        float acc = -0.0f;
        for (std::uint64_t i = 0; i < taps_; ++i) {
            const std::int64_t k = first + static_cast<std::int64_t>(i);
            const float x = k >= 0 && k < held ? history_[static_cast<std::size_t>(k)] : 0.0f;
            acc += x * c[i];
        }
        out.push_back(acc);
        next_out_ = o + 1;
    }

    const std::int64_t keep = std::max<std::int64_t>(next_input - h, 0);
    if (static_cast<std::uint64_t>(keep) > base_) {
        const std::uint64_t drop =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(keep) - base_, history_.size());
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
}

std::int16_t to_pcm16(float x) {
    if (std::isnan(x)) return 0;
    const float scaled = std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(scaled);
}

}  // namespace vornask
