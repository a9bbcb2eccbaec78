#include "platform/gtk/window_shape.h"

#include <algorithm>
#include <cmath>

namespace vornask {

std::vector<ShapeBox> rounded_rect_boxes(const ShapeRect& rect) {
    std::vector<ShapeBox> out;
    if (rect.width <= 0 || rect.height <= 0) return out;
    const int r = std::clamp(rect.radius, 0, std::min(rect.width, rect.height) / 2);
    for (int row = 0; row < r; ++row) {
        // How far the curve stands in from the side at the middle of this row.
        const double dy = r - row - 0.5;
        const int inset = static_cast<int>(std::floor(r - std::sqrt(double(r) * r - dy * dy)));
        const int width = rect.width - 2 * inset;
        out.push_back({rect.x + inset, rect.y + row, width, 1});
        out.push_back({rect.x + inset, rect.y + rect.height - 1 - row, width, 1});
    }
    if (rect.height - 2 * r > 0) out.push_back({rect.x, rect.y + r, rect.width, rect.height - 2 * r});
    return out;
}

}  // namespace vornask
