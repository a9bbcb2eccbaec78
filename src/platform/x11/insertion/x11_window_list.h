#pragma once
// The running-program picker's window list on X11.
#include "dictation/window_list.h"
#include "platform/x11/windows/window_queries.h"

namespace vornask {

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(X11Windows& windows) : windows_(windows) {}
    std::vector<TopLevelWindow> top_level_windows() override;

private:
    X11Windows& windows_;
};

}  // namespace vornask
