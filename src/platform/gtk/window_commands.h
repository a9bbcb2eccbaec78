#pragma once
// The commands a page sends to its own window rather than to the program:
// which theme the window follows, what its page draws on, and that its page
// listens for events. Each acts on the window whose page sent it (its page's
// held events, its shape) or on GTK itself, on the UI thread, and the
// program's commands know neither the window that called nor GTK, so the
// window layer answers these itself. Their arguments are read as every
// command's are (commands/args.h), so their rejections read alike. Touches
// no GTK.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "core/enum_names.h"
#include "core/result.h"
#include "platform/gtk/window_shape.h"

namespace vornask {

inline constexpr std::string_view kSetThemeCommand = "__set_theme";
inline constexpr std::string_view kSetShapeCommand = "__set_shape";
// Until it comes the shell holds the events it has for the page.
inline constexpr std::string_view kPageReadyCommand = "__page_ready";

enum class WindowTheme : std::uint8_t { follow_desktop, light, dark };

// The themes as the page names them; the reader takes these names and the
// settings' list of themes the pages keep is held against this table.
inline constexpr EnumName<WindowTheme> kWindowThemeNames[] = {
    {WindowTheme::follow_desktop, "system"},
    {WindowTheme::light, "light"},
    {WindowTheme::dark, "dark"},
};
constexpr std::span<const EnumName<WindowTheme>> enum_names(WindowTheme) { return kWindowThemeNames; }
// A case for every theme, so the table is held to the enum (core/enum_names.h).
static_assert(enum_names_complete<WindowTheme>([](WindowTheme theme) {
    switch (theme) {
        case WindowTheme::follow_desktop:
        case WindowTheme::light:
        case WindowTheme::dark: return true;
    }
    return false;
}));

// A theme by its name; null, as the page sends for "system", is read as no
// theme (SetThemeArgs).
template <>
struct ArgReader<WindowTheme> {
    static Result<WindowTheme> read(const nlohmann::json& value);
};

// [{x, y, width, height, radius}, ...], at most kMaxShapeRects; an empty
// list means the page draws nothing. Fractions are rounded outwards, so
// nothing drawn is cut; rectangles that come out empty are dropped.
template <>
struct ArgReader<std::vector<ShapeRect>> {
    static Result<std::vector<ShapeRect>> read(const nlohmann::json& value);
};

struct SetThemeArgs {
    std::optional<WindowTheme> theme;  // none: the desktop's own
    static constexpr auto fields() { return std::tuple{arg_field("theme", &SetThemeArgs::theme)}; }
};

struct SetShapeArgs {
    std::vector<ShapeRect> rects;
    static constexpr auto fields() { return std::tuple{arg_field("rects", &SetShapeArgs::rects)}; }
};

struct PageReadyArgs {
    static constexpr auto fields() { return std::tuple<>(); }
};

using WindowCommand = std::variant<SetThemeArgs, SetShapeArgs, PageReadyArgs>;

// The window command `command` names with its arguments read, or the
// rejection of its arguments; none when `command` is not a window command.
std::optional<Result<WindowCommand>> read_window_command(std::string_view command, const nlohmann::json& args);

// The window commands' names, each with the keys its arguments are read from.
std::vector<std::pair<std::string_view, std::vector<std::string_view>>> window_command_keys();

}  // namespace vornask
