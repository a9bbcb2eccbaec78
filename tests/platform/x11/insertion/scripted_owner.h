#pragma once
// A raw X client that takes CLIPBOARD and offers what it is told, as it is
// told: format-32 data, answers in pieces (INCR), an INCR-typed property
// that is really data, thousands of targets, answers that come late (each
// of them, or the first only, as from a program busy when it was asked),
// answers that drip a byte at a time and never end, targets it lists but
// refuses, never answers or answers without the data. Runs on
// a thread of its own. Include after GoogleTest, whose names Xlib's macros
// (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/x11/base/x_connection.h"
#include "selection_reply.h"
#include "test_display.h"
#include <vector>

namespace vornask {

class ScriptedOwner {
public:
    struct Offer {
        enum class Sent {
            whole,           // one property
            in_pieces,       // announced with INCR, then piece by piece
            as_incr_typed,   // the data itself, typed INCR
            dripping,        // announced with INCR, then one element a piece, for ever
            refused,         // listed among the targets, but every request for it refused
            unanswered,      // listed among the targets, but no request for it ever answered
            not_put,         // answered as given, but the property never written
        };
        std::string target;
        int format = 8;
        std::size_t elements = 0;  // of `format` bits each
        Sent sent = Sent::whole;
    };

    // Elements of a piece of an answer sent in pieces.
    static constexpr std::size_t kPieceElements = 4096;

    explicit ScriptedOwner(std::vector<Offer> offers,
                           std::chrono::milliseconds answer_delay = std::chrono::milliseconds(0),
                           std::chrono::milliseconds first_answer_delay = std::chrono::milliseconds(0))
        : offers_(std::move(offers)),
          answer_delay_(answer_delay),
          first_answer_delay_(first_answer_delay) {
        dpy_ = open_test_display();
        // A reader that gave up on an answer has dropped the window it was
        // to go to; the rest of it fails there, as it would for any owner.
        trap_x_errors_of(dpy_);
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        std::vector<char*> names;
        for (auto& offer : offers_) names.push_back(offer.target.data());
        atoms_.resize(offers_.size());
        if (!names.empty())
            XInternAtoms(dpy_, names.data(), static_cast<int>(names.size()), False, atoms_.data());
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedOwner() {
        stop_ = true;
        thread_.join();
        // An answer to a window already gone fails only once the server has
        // seen it: still within the trap.
        XSync(dpy_, False);
        forget_x_errors_of(dpy_);
        XCloseDisplay(dpy_);
    }
    ScriptedOwner(const ScriptedOwner&) = delete;
    ScriptedOwner& operator=(const ScriptedOwner&) = delete;

    // Requests that have reached it so far.
    int requests() const { return requests_; }

private:
    struct Transfer {
        Window requestor;
        Atom property;
        std::size_t offer;
        std::size_t sent = 0;  // elements
    };

    static std::size_t element_bytes(int format) {
        return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    }

    // The offer's elements as Xlib takes them: each a nonzero pattern.
    std::vector<char> data_of(const Offer& offer, std::size_t from, std::size_t count) {
        std::vector<char> data(count * element_bytes(offer.format));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (from + i) % 26);
        return data;
    }

    void put(Window requestor, Atom property, Atom type, int format, const std::vector<char>& data,
             std::size_t elements) {
        XChangeProperty(dpy_, requestor, property, type, format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(elements));
    }

    void answer(const XSelectionRequestEvent& request) {
        ++requests_;
        if (answer_delay_.count() > 0) std::this_thread::sleep_for(answer_delay_);
        if (!answered_yet_) std::this_thread::sleep_for(first_answer_delay_);
        answered_yet_ = true;
        XSelectionEvent reply = selection_reply(request, request.property);
        if (request.target == XInternAtom(dpy_, "TARGETS", False)) {
            std::vector<long> list(atoms_.begin(), atoms_.end());
            XChangeProperty(dpy_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        } else {
            auto found = std::find(atoms_.begin(), atoms_.end(), request.target);
            if (found == atoms_.end()) {
                reply.property = None;
            } else {
                std::size_t index = static_cast<std::size_t>(found - atoms_.begin());
                const Offer& offer = offers_[index];
                if (offer.sent == Offer::Sent::unanswered) return;
                Atom incr = XInternAtom(dpy_, "INCR", False);
                switch (offer.sent) {
                case Offer::Sent::refused:
                case Offer::Sent::unanswered:
                    reply.property = None;
                    break;
                case Offer::Sent::not_put:
                    break;
                case Offer::Sent::whole:
                    put(request.requestor, request.property, request.target, offer.format,
                        data_of(offer, 0, offer.elements), offer.elements);
                    break;
                case Offer::Sent::as_incr_typed:
                    put(request.requestor, request.property, incr, offer.format,
                        data_of(offer, 0, offer.elements), offer.elements);
                    break;
                case Offer::Sent::in_pieces:
                case Offer::Sent::dripping: {
                    XSelectInput(dpy_, request.requestor, PropertyChangeMask);
                    long size = static_cast<long>(offer.elements * (offer.format / 8));
                    XChangeProperty(dpy_, request.requestor, request.property, incr, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                    transfers_.push_back({request.requestor, request.property, index});
                    break;
                }
                }
            }
        }
        XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    void next_piece(const XPropertyEvent& deleted) {
        auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == deleted.window && t.property == deleted.atom;
        });
        if (it == transfers_.end()) return;
        const Offer& offer = offers_[it->offer];
        std::size_t count = offer.sent == Offer::Sent::dripping
                                ? 1
                                : std::min(kPieceElements, offer.elements - it->sent);
        put(it->requestor, it->property, atoms_[it->offer], offer.format,
            data_of(offer, it->sent, count), count);
        it->sent += count;
        if (count == 0) transfers_.erase(it);
        XFlush(dpy_);
    }

    void run() {
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    next_piece(event.xproperty);
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    std::vector<Offer> offers_;
    std::chrono::milliseconds answer_delay_;
    std::chrono::milliseconds first_answer_delay_;
    bool answered_yet_ = false;
    std::vector<Atom> atoms_;
    std::vector<Transfer> transfers_;
    Display* dpy_ = nullptr;
    Window window_ = None;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace vornask
