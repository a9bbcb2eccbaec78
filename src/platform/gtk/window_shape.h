#pragma once
// The part of a floating window that its page draws on, so that a desktop
// without a compositor, which cannot show transparency, shows only that part
// instead of a black box around it. Touches no GTK.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vornask {

// The reserved command through which a page reports what it draws on; the
// shell answers it itself.
inline constexpr std::string_view kSetShapeCommand = "__set_shape";

// A rounded rectangle in the window's own coordinates (logical pixels).
struct ShapeRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int radius = 0;
};

// A plain rectangle, the unit of an X window shape.
struct ShapeBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ShapeBox&) const = default;
};

inline constexpr std::size_t kMaxShapeRects = 8;

// {rects: [{x, y, width, height, radius}, ...]}; an empty list means the page
// draws nothing. Fractions are rounded outwards, so nothing drawn is cut.
Result<std::vector<ShapeRect>> read_shape_args(const nlohmann::json& args);

// The rounded rectangle as boxes: one band per pixel row of each corner and
// one box for the straight middle.
std::vector<ShapeBox> rounded_rect_boxes(const ShapeRect& rect);

}  // namespace vornask
