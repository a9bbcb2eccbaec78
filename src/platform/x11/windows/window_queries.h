#pragma once
// The desktop's top-level windows as the window manager publishes them:
// which one is active, which process owns one, bringing one to the front,
// and the list front to back. One connection of its own, any thread (calls
// are serialised). No X11 type crosses this header; a window is its id.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace vornask {

// A rectangle in root-window pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct DesktopWindow {
    std::uint64_t id = 0;
    std::uint32_t pid = 0;  // as `window_pid` tells
    std::string title;
    bool visible = false;      // not withdrawn (a minimised window counts)
    bool owned = false;        // transient for another window
    bool tool_window = false;  // asks to be left off the task bar
};

class X11Windows {
public:
    static Result<std::unique_ptr<X11Windows>> open(const char* display_name = nullptr);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // The window that has the focus as the window manager says; 0 for none.
    std::uint64_t active_window();

    // The process that owns the window: the X server's record of the client
    // that made it, else the window's _NET_WM_PID when that names a process
    // of this machine; 0 when the process cannot be found (a client on
    // another machine, a sandbox's inner pid) or the window is gone.
    std::uint32_t window_pid(std::uint64_t window);

    // The class part of the window's WM_CLASS ("XTerm"); empty when it
    // has none or is gone.
    std::string window_class(std::uint64_t window);

    // Asks the window manager to bring the window to the front and give it
    // the focus, restoring it first when it is minimised; true once the
    // window is the active one, false when it is gone or did not become
    // active within `wait`. Other calls are answered during the wait.
    bool focus(std::uint64_t window, std::chrono::milliseconds wait);

    // The work area (the monitor less panels and docks) of the monitor that
    // holds the centre of the active window, or of the nearest one; the
    // first monitor when no window is active. None when the screen has no
    // monitor.
    std::optional<ScreenRect> focused_work_area();

    // The windows the window manager manages, front first.
    std::vector<DesktopWindow> top_level_windows();

private:
    struct Impl;
    explicit X11Windows(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
