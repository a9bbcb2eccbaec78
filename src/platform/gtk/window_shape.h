#pragma once
// The part of a floating window that its page draws on, so that a desktop
// without a compositor, which cannot show transparency, shows only that part
// instead of a black box around it. Touches no GTK.
#include <cstddef>
#include <vector>

namespace vornask {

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

// The most rectangles a page may report (window_commands.h reads them).
inline constexpr std::size_t kMaxShapeRects = 8;

// The rounded rectangle as boxes: one band per pixel row of each corner and
// one box for the straight middle.
std::vector<ShapeBox> rounded_rect_boxes(const ShapeRect& rect);

}  // namespace vornask
