#pragma once
// A raw X client that takes CLIPBOARD and then misbehaves as told, on a
// thread of its own: it never answers, refuses every request, lists only an
// image and ignores every other request (as some owners ignore what they
// cannot serve), or announces a large answer and goes away. Include after GoogleTest, whose names Xlib's macros
// (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/x11/base/x_connection.h"
#include "selection_reply.h"
#include "test_display.h"

namespace vornask {

class RogueOwner {
public:
    enum class Behaviour { silent, refuses, lists_only_an_image, dies_after_first_piece };

    explicit RogueOwner(Behaviour behaviour) : behaviour_(behaviour) {
        dpy_ = open_test_display();
        // A reader that gave up on an answer has dropped the window it was
        // to go to; the answer fails there, as it would for any owner.
        trap_x_errors_of(dpy_);
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~RogueOwner() {
        stop_ = true;
        thread_.join();
        if (dpy_) close();
    }

    // Requests that have reached it so far.
    int requests() const { return requests_; }

private:
    void close() {
        XSync(dpy_, False);
        forget_x_errors_of(dpy_);
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }

    void run() {
        Atom targets = XInternAtom(dpy_, "TARGETS", False);
        Atom incr = XInternAtom(dpy_, "INCR", False);
        Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        Atom png = XInternAtom(dpy_, "image/png", False);
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type != SelectionRequest) continue;
                ++requests_;
                auto& request = event.xselectionrequest;
                if (behaviour_ == Behaviour::silent) continue;
                if (behaviour_ == Behaviour::lists_only_an_image && request.target != targets) continue;
                XSelectionEvent reply = selection_reply(request, request.property);
                if (behaviour_ == Behaviour::refuses) {
                    reply.property = None;
                } else if (request.target == targets) {
                    long list[] = {static_cast<long>(
                        behaviour_ == Behaviour::lists_only_an_image ? png : utf8)};
                    XChangeProperty(dpy_, request.requestor, request.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(list), 1);
                } else {
                    // Announces a large answer, then goes away.
                    long size = 10'000'000;
                    XChangeProperty(dpy_, request.requestor, request.property, incr, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                    XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                    close();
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
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace vornask
