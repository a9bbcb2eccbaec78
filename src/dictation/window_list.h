#pragma once
// The desktop's top-level windows, as the running-program picker needs them.
#include <cstdint>
#include <string>
#include <vector>

namespace vornask {

struct TopLevelWindow {
    std::uint32_t pid = 0;     // 0 when the window names no process
    std::string title;         // UTF-8, as the window gives it
    // Not withdrawn: shown, or minimised (a minimised window still counts,
    // as it is still the program's window on the task bar).
    bool visible = false;
    bool owned = false;        // transient for another window (a dialog)
    bool tool_window = false;  // asks to be left off the task bar
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Front of the stacking order first.
    virtual std::vector<TopLevelWindow> top_level_windows() = 0;
};

}  // namespace vornask
