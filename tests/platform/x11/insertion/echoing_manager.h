#pragma once
// A clipboard manager that keeps its own copy of every new clipboard, on a
// thread of its own with a connection of its own: a millisecond after
// another program takes CLIPBOARD, it reads the text there and takes the
// clipboard over, serving the text itself under the targets GTK's managers
// offer (gtk_clipboard_set_text: parcellite, clipit, diodon, xfce4-clipman).
// It does so after every change of owner but its own, the restored clipboard
// included, as such a manager would. Told to, it serves another text the
// first time instead, as a program that copied something new at that moment
// would; later changes it takes over as before. Made to keep the selections
// in step, it watches PRIMARY instead, and copies the text of every new
// primary selection but its own onto CLIPBOARD the same way (parcellite,
// clipit, diodon, CopyQ, xfce4-clipman, GPaste with that option on). Include
// after GoogleTest, whose names Xlib's macros (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "selection_reply.h"
#include "test_display.h"

namespace vornask {

class EchoingManager {
public:
    enum class Copies { clipboard, primary };

    explicit EchoingManager(std::optional<std::string> instead = std::nullopt,
                            Copies copies = Copies::clipboard)
        : instead_(std::move(instead)) {
        dpy_ = open_test_display();
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = atom("CLIPBOARD");
        watched_ = copies == Copies::primary ? XA_PRIMARY : clipboard_;
        int error_base = 0;
        XFixesQueryExtension(dpy_, &fixes_event_, &error_base);
        XFixesSelectSelectionInput(dpy_, DefaultRootWindow(dpy_), watched_,
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoingManager() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(dpy_);
    }
    EchoingManager(const EchoingManager&) = delete;
    EchoingManager& operator=(const EchoingManager&) = delete;

    // How often it has taken the clipboard over.
    int takeovers() const { return takeovers_.load(); }
    // How many changes of owner of the selection it watches it has dealt
    // with since it started.
    int changes_handled() const { return changes_handled_.load(); }

private:
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

    // The text the new owner gives as UTF8_STRING; none when it refuses, does
    // not answer, or answers in pieces (the tests' texts are small).
    std::optional<std::string> read_text() {
        Atom into = atom("ECHOING_MANAGER_TEXT");
        XConvertSelection(dpy_, watched_, atom("UTF8_STRING"), into, window_, CurrentTime);
        XFlush(dpy_);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        XEvent event;
        while (!XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &event)) {
            if (stop_ || std::chrono::steady_clock::now() >= give_up) return std::nullopt;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        if (event.xselection.property == None) return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, window_, into, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> text;
        if (data && format == 8 && type != atom("INCR"))
            text = std::string(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    }

    void take_over() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto text = read_text();
        if (!text) return;
        serving_ = takeovers_ == 0 && instead_ ? *instead_ : std::move(*text);
        taken_at_ = change_time_;
        XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        XFlush(dpy_);
        ++takeovers_;
    }

    // Every target listed is answered, as GTK answers them. Its other forms
    // of the text (compound text, Latin-1 with escapes, CRLF line ends) are
    // stood in for by the UTF-8 bytes: no reader here looks into them, and a
    // copy of the clipboard keeps them as they come.
    void serve(const XSelectionRequestEvent& request) {
        const std::array<Atom, 10> offered{
            atom("TIMESTAMP"), atom("TARGETS"), atom("MULTIPLE"), atom("SAVE_TARGETS"),
            atom("UTF8_STRING"), atom("COMPOUND_TEXT"), atom("TEXT"), XA_STRING,
            atom("text/plain;charset=utf-8"), atom("text/plain")};
        XSelectionEvent reply = selection_reply(request, None);
        const Atom target = request.target;
        if (target == atom("TARGETS")) {
            std::array<long, offered.size()> list{};
            for (std::size_t i = 0; i < offered.size(); ++i) list[i] = static_cast<long>(offered[i]);
            XChangeProperty(dpy_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.property = request.property;
        } else if (target == atom("TIMESTAMP")) {
            long taken = static_cast<long>(taken_at_);
            XChangeProperty(dpy_, request.requestor, request.property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&taken), 1);
            reply.property = request.property;
        } else if (std::find(offered.begin() + 4, offered.end(), target) != offered.end()) {
            const Atom type = target == XA_STRING || target == atom("text/plain") ? XA_STRING
                              : target == atom("TEXT") || target == atom("COMPOUND_TEXT")
                                  ? atom("COMPOUND_TEXT")
                                  : atom("UTF8_STRING");
            XChangeProperty(dpy_, request.requestor, request.property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(serving_.data()),
                            static_cast<int>(serving_.size()));
            reply.property = request.property;
        }
        XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    void run() {
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type == fixes_event_ + XFixesSelectionNotify) {
                    const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                    change_time_ = change.timestamp;
                    if (change.owner != None && change.owner != window_) take_over();
                    ++changes_handled_;
                } else if (event.type == SelectionRequest &&
                           event.xselectionrequest.selection == clipboard_) {
                    serve(event.xselectionrequest);
                }
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    const std::optional<std::string> instead_;
    Display* dpy_ = nullptr;
    Window window_ = None;
    Atom clipboard_ = None;
    Atom watched_ = None;  // the selection whose new owners' text it copies
    int fixes_event_ = 0;
    std::string serving_;
    Time change_time_ = CurrentTime, taken_at_ = CurrentTime;
    std::atomic<int> takeovers_{0};
    std::atomic<int> changes_handled_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vornask
