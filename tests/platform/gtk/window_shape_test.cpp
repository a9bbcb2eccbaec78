#include "platform/gtk/window_shape.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

using json = nlohmann::json;

TEST(WindowShape, ReadsRectanglesRoundingOutwards) {
    auto rects = read_shape_args(json::parse(
        R"({"rects":[{"x":23.6,"y":60.2,"width":512.5,"height":75.3,"radius":22},
                     {"x":0,"y":0,"width":0,"height":10,"radius":0}]})"));
    ASSERT_TRUE(rects) << rects.error();
    ASSERT_EQ(rects->size(), 1u);  // the empty one is dropped
    const ShapeRect& r = rects->front();
    EXPECT_EQ(r.x, 23);
    EXPECT_EQ(r.y, 60);
    EXPECT_EQ(r.width, 514);   // to 536.1, rounded up to 537
    EXPECT_EQ(r.height, 76);   // to 135.5, rounded up to 136
    EXPECT_EQ(r.radius, 22);

    auto none = read_shape_args(json::parse(R"({"rects":[]})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(WindowShape, KeepsCornersInsideTheRectangleAndNumbersInRange) {
    auto rects = read_shape_args(json::parse(
        R"({"rects":[{"x":-1e300,"y":5,"width":1e300,"height":8,"radius":100}]})"));
    ASSERT_TRUE(rects) << rects.error();
    const ShapeRect& r = rects->front();
    EXPECT_EQ(r.x, -100000);
    EXPECT_EQ(r.radius, 4);
}

TEST(WindowShape, RefusesWhatIsNotAListOfRectangles) {
    const char* cases[] = {
        R"({})",
        R"({"rects":null})",
        R"({"rects":{"x":1}})",
        R"({"rects":[1]})",
        R"({"rects":[{"x":"1","y":0,"width":1,"height":1,"radius":0}]})",
        R"({"rects":[{"x":1,"y":0,"width":1,"height":1}]})",
        R"([])",
    };
    for (const char* text : cases) EXPECT_FALSE(read_shape_args(json::parse(text))) << text;

    json many = {{"rects", json::array()}};
    for (int i = 0; i < 9; ++i) many["rects"].push_back({{"x", i}, {"y", 0}, {"width", 1}, {"height", 1}, {"radius", 0}});
    EXPECT_FALSE(read_shape_args(many));
}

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
