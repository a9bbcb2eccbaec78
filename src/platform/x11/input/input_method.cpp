/*
 * Looks for an input method's name in three settings, any one of which is enough, and counts every
 * name outside a fixed list as a method.
 */
#include "platform/x11/input/input_method.h"

#include <array>
#include <cstdlib>

namespace vornask {

namespace {

// The modules that handle keys in the program itself: no method composes.
constexpr std::array<std::string_view, 6> kNoMethod{"", "none", "simple", "gtk-im-context-simple", "xim",
                                                    "compose"};

bool names_a_method(std::string_view module) {
    for (std::string_view none : kNoMethod)
        if (module == none) return false;
    return true;
}

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    // A string_view must not be built from the null that getenv gives for an unset variable.
    return value ? value : "";
}

}  // namespace

bool input_method_in_session(std::string_view xmodifiers, std::string_view gtk_im_module,
                             std::string_view qt_im_module) {
    constexpr std::string_view kIm = "@im=";
    if (auto at = xmodifiers.find(kIm); at != std::string_view::npos) {
        std::string_view name = xmodifiers.substr(at + kIm.size());
        // "@im=ibus@x=y" gives "ibus"; without a second '@', find returns npos and the whole rest
        // is kept.
        name = name.substr(0, name.find('@'));
        if (names_a_method(name)) return true;
    }
    // Still asked after "@im=none", which settles nothing for the toolkits.
    return names_a_method(gtk_im_module) || names_a_method(qt_im_module);
}

bool input_method_in_session() {
    return input_method_in_session(variable("XMODIFIERS"), variable("GTK_IM_MODULE"), variable("QT_IM_MODULE"));
}

}  // namespace vornask
