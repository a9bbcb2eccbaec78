#include "dictation/foreground.h"

namespace vornask {

bool Foreground::focus(WindowId window) { return window != 0 && platform_.focus_window(window); }

bool Foreground::own_process_elevated() { return platform_.process_elevation(platform_.own_pid()) == 1; }

bool Foreground::target_is_elevated(const ForegroundTarget& target) {
    // A target whose elevation cannot be read counts as elevated.
    return target.pid != 0 && !own_process_elevated() &&
           platform_.process_elevation(target.pid) != 0;
}

}  // namespace vornask
