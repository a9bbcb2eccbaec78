#include "platform/gtk/window_shape.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

TEST(WindowShape, CutsCornersRowByRowAndFillsTheMiddle) {
    EXPECT_EQ(rounded_rect_boxes({10, 20, 30, 40, 0}), (std::vector<ShapeBox>{{10, 20, 30, 40}}));
    EXPECT_TRUE(rounded_rect_boxes({0, 0, 0, 5, 2}).empty());

    const ShapeRect rect{10, 20, 100, 50, 10};
    auto boxes = rounded_rect_boxes(rect);
    long area = 0;
    for (const auto& b : boxes) {
        EXPECT_GE(b.x, rect.x);
        EXPECT_GE(b.y, rect.y);
        EXPECT_LE(b.x + b.width, rect.x + rect.width);
        EXPECT_LE(b.y + b.height, rect.y + rect.height);
        area += long(b.width) * b.height;
    }
    // The four cut corners together are a square of the radius less a circle of it.
    const double corners = 10.0 * 10 * 4 - 3.14159265 * 10 * 10;
    EXPECT_NEAR(double(100 * 50 - area), corners, 40);
    // The first row is inset the most, the row next to the middle not at all.
    EXPECT_GT(boxes[0].x, rect.x + 5);
    EXPECT_EQ(boxes[2 * 9].x, rect.x);
    EXPECT_EQ(boxes.back(), (ShapeBox{10, 30, 100, 30}));
}

}  // namespace
}  // namespace vornask
