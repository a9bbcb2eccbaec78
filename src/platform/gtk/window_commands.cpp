/*
 * Turns a page's command name and JSON arguments into a typed window command, or into a rejection
 * whose text says what was wrong. One constant table drives both public functions: the lookup runs
 * the matching row's reader, and the key listing asks each row for its argument names. The theme
 * and rectangle readers at the end check the values themselves, and the first bad value rejects
 * the whole command.
 */
#include "platform/gtk/window_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.h"

namespace vornask {

using json = nlohmann::json;

namespace {

// Larger than any screen; keeps a page's numbers from overflowing an int.
constexpr double kLargest = 100000;

Result<double> read_number(const json& rect, const char* key) {
    auto it = rect.find(key);
    if (it == rect.end() || !it->is_number())
        return fail(std::string("each rectangle needs a number `") + key + "`");
    double value = it->get<double>();
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined, so it
    // becomes 0 first. An infinity also becomes 0, not the limit.
    if (!std::isfinite(value)) value = 0;
    return std::clamp(value, -kLargest, kLargest);
}

// Wraps each argument type in the same variant, so that every instance has the one signature the
// table's `read` pointer needs.
template <class Args>
Result<WindowCommand> read_command(std::string_view command, const json& args) {
    return WindowCommand(TRY(read_args<Args>(command, args)));
}

struct WindowCommandDef {
    std::string_view name;
    Result<WindowCommand> (*read)(std::string_view command, const json& args);
    std::vector<std::string_view> (*keys)();
};

// Takes the reader and the keys from the same Args, so a row cannot list keys its reader does not
// use.
template <class Args>
constexpr WindowCommandDef window_command(std::string_view name) {
    return {name, read_command<Args>, arg_keys<Args>};
}

constexpr WindowCommandDef kWindowCommands[] = {
    window_command<SetThemeArgs>(kSetThemeCommand),
    window_command<SetShapeArgs>(kSetShapeCommand),
    window_command<PageReadyArgs>(kPageReadyCommand),
};

}  // namespace

Result<WindowTheme> ArgReader<WindowTheme>::read(const json& value) {
    if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
    const std::string& theme = value.get_ref<const std::string&>();
    if (auto named = enum_from_name<WindowTheme>(theme)) return *named;
    std::string expected;
    for (const EnumName<WindowTheme>& row : kWindowThemeNames)
        expected += (expected.empty() ? "`" : ", `") + std::string(row.name) + "`";
    return fail("unknown variant `" + value_preview(theme) + "`, expected one of " + expected);
}

Result<std::vector<ShapeRect>> ArgReader<std::vector<ShapeRect>>::read(const json& value) {
    if (!value.is_array()) return fail("expected a list of rectangles");
    // Counts the rectangles as sent, including those dropped below as empty.
    if (value.size() > kMaxShapeRects) return fail("more than " + std::to_string(kMaxShapeRects) + " rectangles");
    std::vector<ShapeRect> out;
    for (const auto& item : value) {
        if (!item.is_object()) return fail("expected a list of rectangles");
        const double x = TRY(read_number(item, "x"));
        const double y = TRY(read_number(item, "y"));
        const double w = TRY(read_number(item, "width"));
        const double h = TRY(read_number(item, "height"));
        const double r = TRY(read_number(item, "radius"));
        ShapeRect rect;
        rect.x = static_cast<int>(std::floor(x));
        rect.y = static_cast<int>(std::floor(y));
        // The far edge is rounded, not the width: x 10.6 and width 20.5 end at 31.1, so the box
        // runs from 10 to 32, 22 wide. Rounding the width alone gives 21 and would cut the last
        // column. A negative width becomes 0.
        rect.width = std::max(0, static_cast<int>(std::ceil(x + w)) - rect.x);
        rect.height = std::max(0, static_cast<int>(std::ceil(y + h)) - rect.y);
        // A corner is cut inside the drawn one, never across what the page draws.
        rect.radius = std::clamp(static_cast<int>(std::floor(r)), 0, std::min(rect.width, rect.height) / 2);
        if (rect.width > 0 && rect.height > 0) out.push_back(rect);
    }
    return out;
}

std::optional<Result<WindowCommand>> read_window_command(std::string_view command, const json& args) {
    for (const WindowCommandDef& def : kWindowCommands)
        if (def.name == command) return def.read(def.name, args);
    return std::nullopt;
}

std::vector<std::pair<std::string_view, std::vector<std::string_view>>> window_command_keys() {
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> out;
    for (const WindowCommandDef& def : kWindowCommands) out.emplace_back(def.name, def.keys());
    return out;
}

}  // namespace vornask
