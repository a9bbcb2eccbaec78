#pragma once
// A raw X client that takes CLIPBOARD and then misbehaves as told, on a
// thread of its own. Include after GoogleTest, whose names Xlib's macros
// (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "selection_reply.h"
#include "test_display.h"

namespace vornask {

class RogueOwner {
public:
    enum class Behaviour { silent, dies_after_first_piece };

    explicit RogueOwner(Behaviour behaviour) : behaviour_(behaviour) {
        dpy_ = open_test_display();
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~RogueOwner() {
        stop_ = true;
        thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }

private:
    void run() {
        Atom targets = XInternAtom(dpy_, "TARGETS", False);
        Atom incr = XInternAtom(dpy_, "INCR", False);
        Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type != SelectionRequest || behaviour_ == Behaviour::silent) continue;
                auto& request = event.xselectionrequest;
                XSelectionEvent reply = selection_reply(request, request.property);
                if (request.target == targets) {
                    long list[] = {static_cast<long>(utf8)};
                    XChangeProperty(dpy_, request.requestor, request.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(list), 1);
                } else {
                    // Announces a large answer, then goes away.
                    long size = 10'000'000;
                    XChangeProperty(dpy_, request.requestor, request.property, incr, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                    XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                    XCloseDisplay(dpy_);
                    dpy_ = nullptr;
                    return;
                }
                XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(dpy_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Behaviour behaviour_;
    Display* dpy_ = nullptr;
    Window window_ = None;
    Atom clipboard_ = None;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vornask
