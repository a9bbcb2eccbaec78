#include "platform/gtk/window_shape.h"

#include <algorithm>
#include <cmath>

#include "commands/args.h"

namespace vornask {

using json = nlohmann::json;

namespace {

// Larger than any screen; keeps a page's numbers from overflowing an int.
constexpr double kLargest = 100000;

Result<double> read_number(const json& rect, const char* key) {
    const std::string command(kSetShapeCommand);
    auto it = rect.find(key);
    if (it == rect.end() || !it->is_number())
        return fail(invalid_args_text("rects", command, std::string("each rectangle needs a number `") + key + "`"));
    double value = it->get<double>();
    if (!std::isfinite(value)) value = 0;
    return std::clamp(value, -kLargest, kLargest);
}

}  // namespace

Result<std::vector<ShapeRect>> read_shape_args(const json& args) {
    const std::string command(kSetShapeCommand);
    if (!args.is_object()) return fail(invalid_args_text("rects", command, "missing field `rects`"));
    auto list = args.find("rects");
    if (list == args.end() || !list->is_array())
        return fail(invalid_args_text("rects", command, "expected a list of rectangles"));
    if (list->size() > kMaxShapeRects)
        return fail(invalid_args_text("rects", command, "more than " + std::to_string(kMaxShapeRects) + " rectangles"));
    std::vector<ShapeRect> out;
    for (const auto& item : *list) {
        if (!item.is_object()) return fail(invalid_args_text("rects", command, "expected a list of rectangles"));
        auto x = read_number(item, "x");
        auto y = read_number(item, "y");
        auto w = read_number(item, "width");
        auto h = read_number(item, "height");
        auto r = read_number(item, "radius");
        for (const auto* v : {&x, &y, &w, &h, &r})
            if (!*v) return fail(v->error());
        ShapeRect rect;
        rect.x = static_cast<int>(std::floor(*x));
        rect.y = static_cast<int>(std::floor(*y));
        rect.width = std::max(0, static_cast<int>(std::ceil(*x + *w)) - rect.x);
        rect.height = std::max(0, static_cast<int>(std::ceil(*y + *h)) - rect.y);
        // A corner is cut inside the drawn one, never across what the page draws.
        rect.radius = std::clamp(static_cast<int>(std::floor(*r)), 0, std::min(rect.width, rect.height) / 2);
        if (rect.width > 0 && rect.height > 0) out.push_back(rect);
    }
    return out;
}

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
