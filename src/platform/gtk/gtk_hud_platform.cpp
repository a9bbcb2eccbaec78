/*
 * Answers where the user is working and moves, shows or hides the popups. Monitor queries run on
 * the calling thread and read a cached scale, while everything that touches a widget is posted to
 * the UI thread and returns at once, so a popup may change after the call.
 */
#include "platform/gtk/gtk_hud_platform.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "core/ui_thread.h"
#include "platform/gtk/desktop.h"
#include "platform/x11/windows/window_queries.h"

namespace vornask {

namespace {

const char* label_of(PopupWindow window) { return window == PopupWindow::hud ? "hud" : "review"; }

// Falls back from the primary monitor to the first one, then to 1, so the result is at least 1.
int screen_scale() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

}  // namespace

GtkHudPlatform::GtkHudPlatform(UiThread& ui, GtkDesktop& desktop, X11Windows& windows)
    : ui_(ui), desktop_(desktop), windows_(windows) {
    scale_ = screen_scale();
    if (GdkScreen* screen = gdk_screen_get_default())
        g_signal_connect(screen, "monitors-changed",
                         G_CALLBACK(+[](GdkScreen*, gpointer self) {
                             static_cast<GtkHudPlatform*>(self)->scale_ = screen_scale();
                         }),
                         this);
}

std::optional<MonitorWorkArea> GtkHudPlatform::focused_monitor() {
    auto work = windows_.focused_work_area();
    if (!work) return std::nullopt;
    // The DPI is 96 times the scale: scale 2 gives 192.
    return MonitorWorkArea{{work->x, work->y, work->width, work->height}, 96 * scale_.load()};
}

void GtkHudPlatform::show_window_at(PopupWindow which, const PixelRect& rect) {
    ui_.post([this, which, rect] {
        // Looked up when the work runs, not when it was posted, since the window may be gone by
        // then.
        GtkWidget* widget = desktop_.page_widget(label_of(which));
        if (!widget) return;
        GtkWindow* window = GTK_WINDOW(widget);
        // GTK places in its own units: root pixels over the window scale.
        int scale = std::max(1, gtk_widget_get_scale_factor(widget));
        // Integer division: at scale 2, x 301 becomes 150.
        gtk_window_move(window, rect.x / scale, rect.y / scale);
        gtk_window_set_keep_above(window, TRUE);
        gtk_widget_show(widget);
    });
}

void GtkHudPlatform::hide_window(PopupWindow which) {
    ui_.post([this, which] {
        if (GtkWidget* widget = desktop_.page_widget(label_of(which))) gtk_widget_hide(widget);
    });
}

void GtkHudPlatform::release_page_memory() {
    ui_.post([this] { desktop_.release_page_memory(); });
}

}  // namespace vornask
