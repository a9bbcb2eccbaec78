#pragma once
// What the HUD logic needs from the desktop: where the user works, showing
// and hiding the two small windows, the pages' memory, and playing a cue.
#include <cstdint>
#include <optional>
#include <span>

namespace vornask {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect&) const = default;
};

// The monitor that holds the focused window: its work area (without panels
// and docks) in root-window pixels, and its density in dots per inch (96 at
// scale 1, 192 at scale 2).
struct MonitorWorkArea {
    PixelRect work;
    int dpi = 96;
};

enum class PopupWindow { hud, review };

class HudPlatform {
public:
    virtual ~HudPlatform() = default;
    // None when the monitor cannot be found.
    virtual std::optional<MonitorWorkArea> focused_monitor() = 0;
    // Moves the window to `rect` (root-window pixels), shows it above other
    // windows and never takes the focus. Does not wait for the UI thread.
    virtual void show_window_at(PopupWindow window, const PixelRect& rect) = 0;
    // Hides the window. Does not wait for the UI thread.
    virtual void hide_window(PopupWindow window) = 0;
    // Asks the pages' web process to give back what its engine keeps until
    // memory runs short: uncollected garbage, caches. Does not wait for it;
    // a desktop without pages has nothing to give back.
    virtual void release_page_memory() {}
};

class CuePlayer {
public:
    virtual ~CuePlayer() = default;
    // Starts playing 16-bit mono samples at `rate` Hz and returns at once; a
    // cue still playing is cut off. The samples outlive the playing.
    virtual void play(std::span<const std::int16_t> samples, std::uint32_t rate) = 0;
};

}  // namespace vornask
