/*
 * Plays a clipboard manager for a test, from construction to destruction. The thread's loop passes
 * a SAVE_TARGETS request to the saving step, which fills a map from target to bytes by asking the
 * current clipboard owner, and passes a request for CLIPBOARD to the serving step, which answers
 * from that map. Both steps run on the one thread, so the map needs no lock; while the thread
 * runs, others touch just the atomic request counter and stop flag. While a save waits for the
 * owner, other requests stay queued until the loop resumes.
 */
#pragma once
// A clipboard manager as the desktop's would be: it owns CLIPBOARD_MANAGER
// and, asked to SAVE_TARGETS, converts the targets listed (one by one, or
// all at once with MULTIPLE, as managers do), takes the clipboard over and
// serves what it saved, then answers (or answers first and takes the
// clipboard after). Or it refuses, or never answers, or says it saved what
// it did not, or keeps quiet while another client answers in its name. Runs
// on a thread of its own with a connection of its own. Include after
// GoogleTest, whose names Xlib's macros (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "selection_reply.h"
#include "test_display.h"
#include <vector>

namespace vornask {

class FakeClipboardManager {
public:
    enum class Behaviour {
        saves_each_target,
        saves_with_multiple,
        saves_answering_first,
        refuses,
        never_answers,
        answers_without_saving,
        answered_by_another_client,
    };

    explicit FakeClipboardManager(Behaviour behaviour) : behaviour_(behaviour) {
        dpy_ = open_test_display();
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        manager_ = XInternAtom(dpy_, "CLIPBOARD_MANAGER", False);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        XSetSelectionOwner(dpy_, manager_, window_, CurrentTime);
        // The round trip makes sure the server has handled the claim to CLIPBOARD_MANAGER before
        // the constructor returns, so a test can look for the manager at once. The thread starts
        // last, when all it uses is set.
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeClipboardManager() {
        stop_ = true;
        // The thread uses the connection until it ends, so the join has to come before the close.
        // Closing also destroys the window, and with it the ownership of both selections.
        thread_.join();
        XCloseDisplay(dpy_);
    }
    FakeClipboardManager(const FakeClipboardManager&) = delete;
    FakeClipboardManager& operator=(const FakeClipboardManager&) = delete;

    // How many SAVE_TARGETS requests came in.
    int save_requests() const { return save_requests_.load(); }

private:
    struct Saved {
        Atom type = None;
        int format = 8;
        std::vector<unsigned char> data;  // as Xlib hands it over
        // Counts items, not bytes: three 32-bit items are 3 here but 24 bytes in `data` where long
        // has 8 bytes.
        unsigned long elements = 0;
    };

    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

    // Waits for our conversion's answer; false when it never came.
    bool wait_notify(Atom target, XEvent& event) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Takes only SelectionNotify events off the queue, so requests that arrive meanwhile
            // are kept for run(). A notify for another target, such as a late answer to an earlier
            // conversion, is dropped. A call that finds nothing also flushes the conversion
            // request still in Xlib's buffer.
            if (XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &event) &&
                event.xselection.target == target)
                return true;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return false;
    }

    // Reads a property from our own window and deletes it, so the next conversion can use the same
    // name; none when the property does not exist.
    std::optional<Saved> take(Atom property) {
        Saved saved;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, window_, property, 0, 1 << 24, True, AnyPropertyType,
                               &saved.type, &saved.format, &saved.elements, &after, &data) != Success ||
            saved.type == None)
            return std::nullopt;
        // Xlib hands 32-bit items over as longs, whatever the size of long, and 16-bit items as
        // shorts. Keeping that layout lets serve() pass the bytes straight back to
        // XChangeProperty.
        std::size_t unit = saved.format == 32 ? sizeof(long) : saved.format == 16 ? sizeof(short) : 1;
        saved.data.assign(data, data + saved.elements * unit);
        XFree(data);
        return saved;
    }

    void save_each(const std::vector<Atom>& targets) {
        Atom into = atom("FAKE_MANAGER_DATA");
        for (Atom target : targets) {
            XConvertSelection(dpy_, clipboard_, target, into, window_, CurrentTime);
            XEvent event;
            // A target the owner refuses or leaves unanswered is skipped, and the rest are still
            // saved. One property serves for all since each conversion is finished before the next
            // begins.
            if (!wait_notify(target, event) || event.xselection.property == None) continue;
            if (auto saved = take(into)) saved_[target] = std::move(*saved);
        }
    }

    void save_with_multiple(const std::vector<Atom>& targets) {
        std::vector<long> pairs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            pairs.push_back(static_cast<long>(targets[i]));
            // Each target gets a property of its own, because the owner fills them all before it
            // answers. Two targets A and B give the list A, FAKE_MANAGER_0, B, FAKE_MANAGER_1.
            pairs.push_back(static_cast<long>(atom(("FAKE_MANAGER_" + std::to_string(i)).c_str())));
        }
        Atom list = atom("FAKE_MANAGER_PAIRS");
        XChangeProperty(dpy_, window_, list, atom("ATOM_PAIR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        XConvertSelection(dpy_, clipboard_, atom("MULTIPLE"), list, window_, CurrentTime);
        XEvent event;
        if (!wait_notify(atom("MULTIPLE"), event) || event.xselection.property == None) return;
        // The list is read again after the answer because the owner marks a conversion it could
        // not make by putting None in place of that pair's property.
        auto answered = take(list);
        if (!answered || answered->format != 32) return;
        const long* back = reinterpret_cast<const long*>(answered->data.data());
        // Steps pair by pair; the bound leaves out a last item without a partner, so 5 elements
        // give the pairs at 0 and 2.
        for (std::size_t p = 0; p + 1 < answered->elements; p += 2) {
            if (static_cast<Atom>(back[p + 1]) == None) continue;
            if (auto saved = take(static_cast<Atom>(back[p + 1])))
                saved_[static_cast<Atom>(back[p])] = std::move(*saved);
        }
    }

    void save_targets(const XSelectionRequestEvent& request) {
        // Counted before the behaviour is looked at, so requests that are refused or never
        // answered count too.
        ++save_requests_;
        switch (behaviour_) {
        case Behaviour::never_answers:
            return;
        case Behaviour::answers_without_saving:
            return send_reply(dpy_, selection_reply(request, request.property));
        case Behaviour::answered_by_another_client: {
            Display* other = open_test_display();
            // The event is the same as our own answer would be, but it comes from a second
            // connection, which does not own CLIPBOARD_MANAGER.
            send_reply(other, selection_reply(request, request.property));
            XCloseDisplay(other);
            return;
        }
        default:
            break;
        }
        // A reply whose property is None means refusal; it stays so unless the saving below fills
        // the property in.
        XSelectionEvent reply = selection_reply(request, None);
        if (behaviour_ != Behaviour::refuses) {
            // The targets the owner wants saved, from the property it named.
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::vector<Atom> targets;
            // Read without deleting, as the property belongs to the requestor. If it is missing or
            // not of type ATOM, the list stays empty and nothing is saved.
            if (XGetWindowProperty(dpy_, request.requestor, request.property, 0, 4096, False,
                                   XA_ATOM, &type, &format, &count, &after, &data) == Success &&
                data) {
                const long* atoms = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < count; ++i) targets.push_back(static_cast<Atom>(atoms[i]));
                XFree(data);
            }
            saved_.clear();
            if (behaviour_ == Behaviour::saves_with_multiple) save_with_multiple(targets);
            else save_each(targets);
            reply.property = request.property;
            if (behaviour_ == Behaviour::saves_answering_first) {
                send_reply(dpy_, reply);
                // Makes the server pass the answer on before the clipboard changes hands, so the
                // requestor is sent the two in that order.
                XSync(dpy_, False);
                XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
                XFlush(dpy_);
                return;
            }
            // Taken only after the saving, since until then the data has to come from the old
            // owner, and before the answer, so the clipboard is already ours when the requestor
            // hears of it.
            XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        }
        send_reply(dpy_, reply);
    }

    static void send_reply(Display* dpy, XSelectionEvent reply) {
        // With an empty event mask the server sends the event to the client that created the
        // requestor window, which needs no selected input for it.
        XSendEvent(dpy, reply.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
    }

    // Serves what it saved, each target whole.
    void serve(const XSelectionRequestEvent& request) {
        XSelectionEvent reply = selection_reply(request, None);
        if (request.target == atom("TARGETS")) {
            std::vector<long> list;
            // Lists just what was saved, not TARGETS itself. A request for a target not in the map
            // leaves the reply's property None, a refusal.
            for (const auto& [target, saved] : saved_) list.push_back(static_cast<long>(target));
            XChangeProperty(dpy_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.property = request.property;
        } else if (auto found = saved_.find(request.target); found != saved_.end()) {
            const Saved& saved = found->second;
            XChangeProperty(dpy_, request.requestor, request.property, saved.type, saved.format,
                            PropModeReplace, saved.data.data(), static_cast<int>(saved.elements));
            reply.property = request.property;
        }
        XSendEvent(dpy_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    void run() {
        Atom save = atom("SAVE_TARGETS");
        while (!stop_) {
            // The queue is emptied before polling because poll sees only the socket: events Xlib
            // already read in, for instance during a save, would not wake it.
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type != SelectionRequest) continue;
                const auto& request = event.xselectionrequest;
                if (request.selection == manager_ && request.target == save) save_targets(request);
                else if (request.selection == clipboard_) serve(request);
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            // The 20 ms limit lets the loop notice the stop flag when no event arrives.
            poll(&fd, 1, 20);
        }
    }

    Behaviour behaviour_;
    Display* dpy_ = nullptr;
    Window window_ = None;
    Atom manager_ = None, clipboard_ = None;
    std::map<Atom, Saved> saved_;
    std::atomic<int> save_requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vornask
