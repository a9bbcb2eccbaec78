#pragma once
// A connection to the X server whose protocol errors are recorded for the
// code that made the request instead of ending the program. Errors of
// connections not opened here still go to whoever handled them before
// (GDK's handler, for instance).
#include <X11/Xlib.h>

#include <atomic>
#include <memory>

#include "core/result.h"

namespace vornask {

struct XDisplayCloser {
    void operator()(Display* display) const;
};
using XDisplayHandle = std::unique_ptr<Display, XDisplayCloser>;

// Connects to `display_name` (nullptr: $DISPLAY), trying a few times: a
// busy server now and then refuses a new connection.
Result<XDisplayHandle> open_x_display(const char* display_name);

// A lost connection sets `lost` instead of ending the process, as Xlib would;
// the owner then stops using it. `lost` must outlive the connection.
void flag_connection_loss(Display* display, std::atomic<bool>& lost);

// Records the errors of a connection opened elsewhere; forget_x_errors_of
// stops that before it is closed.
void trap_x_errors_of(Display* display);
void forget_x_errors_of(Display* display);

// The last error code of the connection since the previous call, after a
// round trip (so every request sent before has been answered); 0 for none.
int take_x_error(Display* display);
// The same without the round trip: only the errors that have already come
// in are seen, the rest on a later call.
int take_received_x_error(Display* display);

}  // namespace vornask
