/*
 * Takes the window list from X11Windows, topmost first, and copies each entry over for the picker
 * without its window id.
 */
#include "platform/x11/insertion/x11_window_list.h"

namespace vornask {

std::vector<TopLevelWindow> X11WindowList::top_level_windows() {
    std::vector<TopLevelWindow> list;
    for (auto& window : windows_.top_level_windows())
        list.push_back({window.pid, std::move(window.title), window.visible, window.owned,
                        window.tool_window});
    return list;
}

}  // namespace vornask
