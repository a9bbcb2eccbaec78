#pragma once
// Clients of the test's own that ask the clipboard's owner for large targets
// and never take a piece of the answers, as a hostile or broken program
// would. Include after GoogleTest, whose names Xlib's macros (None, Bool)
// would spoil.
#include <X11/Xlib.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/x11/clipboard/selection_owner.h"
#include "test_display.h"

namespace vornask {

// A second connection of the test's own, for what a hostile client does.
struct RawClient {
    Display* dpy = open_test_display();
    ~RawClient() { XCloseDisplay(dpy); }
    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }
};

// A requestor window of the test's own that asks for large targets and never
// takes a piece of them.
struct IdleRequestor {
    IdleRequestor() = default;
    IdleRequestor(const IdleRequestor&) = delete;
    IdleRequestor& operator=(const IdleRequestor&) = delete;

    RawClient client;
    Window window = XCreateSimpleWindow(client.dpy, DefaultRootWindow(client.dpy), 0, 0, 1, 1, 0, 0, 0);

    // The owner's answer to a conversion into `property`; none when it never
    // came (the wait is only a limit against a hang).
    std::optional<XSelectionEvent> convert(Atom target, Atom property) {
        XConvertSelection(client.dpy, client.atom("CLIPBOARD"), target, property, window, CurrentTime);
        XFlush(client.dpy);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        XEvent event;
        while (std::chrono::steady_clock::now() < give_up) {
            if (XCheckTypedWindowEvent(client.dpy, window, SelectionNotify, &event))
                return event.xselection;
            pollfd fd{ConnectionNumber(client.dpy), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return std::nullopt;
    }

    // Asks for `target` into each of `properties` in one MULTIPLE request;
    // the number of pairs the owner started an answer in pieces for.
    std::size_t ask_multiple(Atom target, std::span<const Atom> properties) {
        std::vector<long> pairs;
        for (Atom property : properties) {
            pairs.push_back(static_cast<long>(target));
            pairs.push_back(static_cast<long>(property));
        }
        const Atom list = client.atom("IDLE_REQUESTOR_PAIRS");
        XChangeProperty(client.dpy, window, list, client.atom("ATOM_PAIR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        auto answer = convert(client.atom("MULTIPLE"), list);
        EXPECT_TRUE(answer.has_value()) << "a MULTIPLE request was left unanswered";
        if (!answer || answer->property == None) return 0;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(client.dpy, window, list, 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        std::size_t started = 0;
        for (unsigned long p = 1; data && p < count; p += 2) {
            const auto property = static_cast<Atom>(reinterpret_cast<const long*>(data)[p]);
            if (property == None) continue;
            ++started;
            EXPECT_EQ(property_type(property), client.atom("INCR"));
        }
        if (data) XFree(data);
        return started;
    }

    Atom property_type(Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(client.dpy, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data) XFree(data);
        return type;
    }
};

// Holds every answer in pieces an owner may have under way at once: as many
// requestors as that takes, each asking for `target` into as many properties
// as one requestor may have answered, all in one MULTIPLE request.
class TransferHolder {
public:
    explicit TransferHolder(const char* target = "UTF8_STRING") {
        target_ = requestors_[0].client.atom(target);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < kTransfersPerRequestor; ++i)
            names.push_back("HELD_" + std::to_string(i));
        std::vector<char*> pointers;
        for (std::string& name : names) pointers.push_back(name.data());
        properties_.resize(names.size());
        XInternAtoms(requestors_[0].client.dpy, pointers.data(), static_cast<int>(pointers.size()), False,
                     properties_.data());
    }

    // Asks (again) for all of them; how many answers the owner started.
    std::size_t ask() {
        std::size_t started = 0;
        for (IdleRequestor& requestor : requestors_) started += requestor.ask_multiple(target_, properties_);
        return started;
    }

private:
    std::array<IdleRequestor, kTransfersInAll / kTransfersPerRequestor> requestors_;
    Atom target_ = None;
    std::vector<Atom> properties_;
};

}  // namespace vornask
