#include "audio/input_samples.h"

#include <algorithm>

namespace vornask {

float dc_filter_alpha(std::uint32_t rate) {
    const float r = static_cast<float>(rate == 0 ? 1 : rate);
    return std::clamp(1.0f - 188.49556f / r, 0.9f, 0.9999f);
}

void DcFilter::run(std::span<float> samples) {
    for (float& sample : samples) {
        const float x = sample;
        // The first sample has no predecessor; taking itself as one makes the
        // stream start at 0 instead of with a click the size of the offset.
        const float p = primed ? prev_x : x;
        float y = alpha * prev_y + (x - p);
        // Finite samples far beyond full scale can still overflow the
        // difference; an infinite state would silence the rest of the stream.
        if (!std::isfinite(y)) y = 0.0f;
        prev_x = x;
        prev_y = y;
        primed = true;
        sample = y;
    }
}

}  // namespace vornask
