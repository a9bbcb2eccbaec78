#pragma once
// A round trip through the window manager: asks it, as EWMH allows any
// client, for the frame it would give a new window (_NET_REQUEST_FRAME_EXTENTS)
// and waits for its answer. It handles what reaches it in order, so once it
// has answered it has also done what the events before the question called
// for: a window mapped just before has been given the focus, or not. That is
// what a check that something did NOT happen (the focus did not move) waits
// for. Uses the connection's event queue, so the connection should be one
// that waits for no other events.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace vornask {

// False when no answer came within `limit`: a window manager without the
// request, or one that hangs.
inline bool window_manager_round_trip(Display* dpy, std::chrono::milliseconds limit) {
    const Window root = DefaultRootWindow(dpy);
    const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    XSelectInput(dpy, probe, PropertyChangeMask);
    XEvent question{};
    question.xclient.type = ClientMessage;
    question.xclient.window = probe;
    question.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    question.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &question);
    XFlush(dpy);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        while (!answered && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            answered = event.type == PropertyNotify && event.xproperty.window == probe &&
                       event.xproperty.atom == extents;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        if (!answered) poll(&fd, 1, 50);
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return answered;
}

}  // namespace vornask
