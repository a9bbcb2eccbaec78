#pragma once
// The HUD's and the review window's desktop on GTK: where the user works
// (asked of the X server from whichever thread asks), and showing or hiding
// the popups on the main thread without waiting for it.
#include <atomic>

#include "dictation/hud_platform.h"

namespace vornask {

class GtkDesktop;
class UiThread;
class X11Windows;

class GtkHudPlatform final : public HudPlatform {
public:
    // On the main thread, once the popup windows exist.
    GtkHudPlatform(UiThread& ui, GtkDesktop& desktop, X11Windows& windows);

    std::optional<MonitorWorkArea> focused_monitor() override;
    void show_window_at(PopupWindow window, const PixelRect& rect) override;
    void hide_window(PopupWindow window) override;
    void release_page_memory() override;

private:
    UiThread& ui_;
    GtkDesktop& desktop_;
    X11Windows& windows_;
    // GDK's window scale on X11 holds for every monitor; kept up to date by
    // the main thread.
    std::atomic<int> scale_{1};
};

}  // namespace vornask
