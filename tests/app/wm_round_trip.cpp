// Returns once the window manager has handled everything that reached it
// before (see window_manager_round_trip): what a check that something did not
// happen, such as the focus moving, waits for. Fails when it never answers.
//
//   wm_round_trip
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

#include "support/window_manager_round_trip.h"

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wm_round_trip: cannot open the display\n");
        return 1;
    }
    const bool answered = vornask::window_manager_round_trip(display, std::chrono::seconds(60));
    XCloseDisplay(display);
    if (!answered) std::fprintf(stderr, "wm_round_trip: the window manager did not answer\n");
    return answered ? 0 : 1;
}
