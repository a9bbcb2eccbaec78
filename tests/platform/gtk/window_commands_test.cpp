/*
 * Checks how a command name and its JSON arguments become a typed window command or a rejection
 * text. The tests go through two helpers: read() turns an unknown name into an ordinary error, and
 * read_shape() goes on from there to the rectangles. Rejections are compared as whole strings, so
 * a changed wording in the reader fails here.
 */
#include "platform/gtk/window_commands.h"

#include <gtest/gtest.h>

namespace vornask {
namespace {

using json = nlohmann::json;

// The window command read from `args`, or its rejection.
Result<WindowCommand> read(std::string_view command, const json& args) {
    // The answer has two layers: the outer one is empty for a name that is not a window command,
    // the inner Result carries the command or what is wrong with its arguments.
    auto read = read_window_command(command, args);
    if (!read) return fail("not a window command");
    return *read;
}

Result<std::vector<ShapeRect>> read_shape(const json& args) {
    // TRY hands a rejection straight back to the caller, so the variant is only opened for a
    // command that was accepted.
    auto command = TRY(read(kSetShapeCommand, args));
    return std::get<SetShapeArgs>(command).rects;
}

TEST(WindowCommands, OnlyTheThreeWindowCommandsAreReadHere) {
    EXPECT_TRUE(read_window_command("__set_theme", json::object()));
    EXPECT_TRUE(read_window_command("__set_shape", json::object()));
    EXPECT_TRUE(read_window_command("__page_ready", json::object()));
    // Names must match exactly: a trailing space or a capital letter is enough to be turned away.
    for (const char* name : {"get_settings", "main_ready", "__set_theme ", "__Page_ready", ""})
        EXPECT_FALSE(read_window_command(name, json::object())) << name;
}

TEST(WindowCommands, PageReadyTakesNoArguments) {
    auto ready = read(kPageReadyCommand, json{{"anything", 1}});
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_TRUE(std::holds_alternative<PageReadyArgs>(*ready));
}

TEST(ThemeArgs, AcceptTheThreeThemesAndNull) {
    // A row with a theme must be accepted, and its null rejection is never read; a row without one
    // must fail with exactly that text. An unknown value is echoed only up to four characters:
    // `Dark` appears whole, while the long key-like value is cut to `sk-S…`, which keeps the rest
    // of it out of the message.
    struct Case {
        const char* args;
        std::optional<WindowTheme> theme;
        const char* rejection;
    } cases[] = {
        {R"({"theme":"light"})", WindowTheme::light, nullptr},
        {R"({"theme":"dark"})", WindowTheme::dark, nullptr},
        {R"({"theme":"system"})", WindowTheme::follow_desktop, nullptr},
        {R"({"theme":null})", WindowTheme::follow_desktop, nullptr},
        {R"({})", WindowTheme::follow_desktop, nullptr},
        {R"([])", WindowTheme::follow_desktop, nullptr},
        {R"({"theme":"Dark"})", std::nullopt,
         "invalid args `theme` for command `__set_theme`: unknown variant `Dark`, expected one of "
         "`system`, `light`, `dark`"},
        {R"({"theme":"sk-Secret0123456789"})", std::nullopt,
         "invalid args `theme` for command `__set_theme`: unknown variant `sk-S…`, expected one of "
         "`system`, `light`, `dark`"},
        {R"({"theme":1})", std::nullopt,
         "invalid args `theme` for command `__set_theme`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto command = read(kSetThemeCommand, json::parse(c.args));
        if (c.theme) {
            ASSERT_TRUE(command) << c.args;
            // An accepted command may carry no theme at all; that counts as following the desktop
            // here.
            EXPECT_EQ(std::get<SetThemeArgs>(*command).theme.value_or(WindowTheme::follow_desktop), *c.theme)
                << c.args;
        } else {
            ASSERT_FALSE(command) << c.args;
            EXPECT_EQ(command.error(), c.rejection);
        }
    }
}

TEST(ShapeArgs, ReadRectanglesRoundingOutwards) {
    auto rects = read_shape(json::parse(
        R"({"rects":[{"x":23.6,"y":60.2,"width":512.5,"height":75.3,"radius":22},
                     {"x":0,"y":0,"width":0,"height":10,"radius":0}]})"));
    ASSERT_TRUE(rects) << rects.error();
    ASSERT_EQ(rects->size(), 1u);  // the empty one is dropped
    const ShapeRect& r = rects->front();
    EXPECT_EQ(r.x, 23);
    EXPECT_EQ(r.y, 60);
    // The edges are rounded, not the size: 537 - 23 = 514. Rounding 512.5 up by itself would give
    // 513 and end at 536, short of the real edge at 536.1.
    EXPECT_EQ(r.width, 514);   // to 536.1, rounded up to 537
    EXPECT_EQ(r.height, 76);   // to 135.5, rounded up to 136
    EXPECT_EQ(r.radius, 22);

    auto none = read_shape(json::parse(R"({"rects":[]})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ShapeArgs, KeepCornersInsideTheRectangleAndNumbersInRange) {
    auto rects = read_shape(json::parse(R"({"rects":[{"x":-1e300,"y":5,"width":1e300,"height":8,"radius":100}]})"));
    ASSERT_TRUE(rects) << rects.error();
    const ShapeRect& r = rects->front();
    // Converting a double this large to int is undefined, so the limit has to apply before the
    // conversion.
    EXPECT_EQ(r.x, -100000);
    // A radius is held to half the shorter side: with a height of 8, the 100 asked for becomes 4.
    EXPECT_EQ(r.radius, 4);
}

TEST(ShapeArgs, RefuseWhatIsNotAListOfRectangles) {
    const std::string head = "invalid args `rects` for command `__set_shape`: ";
    const std::string missing = head + "command __set_shape missing required key rects";
    const std::string not_a_list = head + "expected a list of rectangles";
    json many = {{"rects", json::array()}};
    // Nine well-formed rectangles, one over the limit, so only their number can be the reason for
    // the refusal.
    for (int i = 0; i < 9; ++i) many["rects"].push_back({{"x", i}, {"y", 0}, {"width", 1}, {"height", 1}, {"radius", 0}});
    // A null list counts as present but of the wrong type, unlike a null theme, which is accepted.
    const std::pair<json, std::string> cases[] = {
        {json::parse(R"({})"), missing},
        {json::parse(R"([])"), missing},
        {json::parse(R"({"rects":null})"), not_a_list},
        {json::parse(R"({"rects":{"x":1}})"), not_a_list},
        {json::parse(R"({"rects":[1]})"), not_a_list},
        {json::parse(R"({"rects":[{"x":"1","y":0,"width":1,"height":1,"radius":0}]})"),
         head + "each rectangle needs a number `x`"},
        {json::parse(R"({"rects":[{"x":1,"y":0,"width":1,"height":1}]})"),
         head + "each rectangle needs a number `radius`"},
        {many, head + "more than 8 rectangles"},
    };
    for (const auto& [args, rejection] : cases) {
        auto rects = read_shape(args);
        ASSERT_FALSE(rects) << args;
        EXPECT_EQ(rects.error(), rejection) << args;
    }
}

}  // namespace
}  // namespace vornask
