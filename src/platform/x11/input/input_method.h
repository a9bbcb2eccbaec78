#pragma once
// Whether the session's programs take their key presses through an input
// method (IBus, Fcitx and the like). Such a method, in a mode that composes
// text, takes typed letters and punctuation for its own input ("hello"
// becomes candidates to pick from), so typing must go past it.
#include <string_view>

namespace vornask {

// As the variables every program of the session inherits say: XMODIFIERS
// ("@im=NAME" routes XIM programs to NAME), GTK_IM_MODULE and QT_IM_MODULE
// (a module other than the toolkit's own simple ones). Absent variables
// are empty.
bool input_method_in_session(std::string_view xmodifiers, std::string_view gtk_im_module,
                             std::string_view qt_im_module);

// The same, read from this process's environment.
bool input_method_in_session();

}  // namespace vornask
