#include "platform/x11/clipboard/selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <set>

#include "platform/x11/base/x_connection.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kDefaultAnswerWait = std::chrono::milliseconds(300);

// Targets that describe the selection or act on it rather than carry its
// data; serving them back would be meaningless.
const std::set<std::string> kMetaTargets = {
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
    "INSERT_PROPERTY"};

std::size_t element_size(int format) {
    return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

std::string atom_name(Display* dpy, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(dpy, atom);
    if (!name) return {};
    std::string text(name);
    XFree(name);
    return text;
}

enum class Got { value, missing, late, too_large };

}  // namespace

struct SelectionReader::Impl {
    XDisplayHandle display;
    Display* dpy = nullptr;
    Window window = None;
    Atom property = None, incr_atom = None, targets_atom = None;
    std::chrono::milliseconds answer_wait = kDefaultAnswerWait;
    std::atomic<bool> connection_lost{false};

    ~Impl() {
        if (dpy && window != None && !connection_lost) XDestroyWindow(dpy, window);
    }

    Result<void> connect(const char* display_name) {
        auto opened = TRY(open_x_display(display_name));
        display = std::move(opened);
        dpy = display.get();
        flag_connection_loss(dpy, connection_lost);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, CopyFromParent,
                               InputOnly, CopyFromParent, CWEventMask, &attributes);
        property = XInternAtom(dpy, "VORNASK_SELECTION", False);
        incr_atom = XInternAtom(dpy, "INCR", False);
        targets_atom = XInternAtom(dpy, "TARGETS", False);
        if (take_x_error(dpy)) return fail("X 显示服务拒绝了剪贴板窗口");
        return {};
    }

    Atom selection_atom(SelectionName which) {
        return which == SelectionName::clipboard ? XInternAtom(dpy, "CLIPBOARD", False)
                                                 : XA_PRIMARY;
    }

    // Waits for an event `match` accepts, until `deadline`.
    template <class Match>
    bool wait_for(XEvent& event, SteadyClock::time_point deadline, Match match) {
        for (;;) {
            if (connection_lost) return false;
            while (XPending(dpy) > 0) {
                XNextEvent(dpy, &event);
                if (match(event)) return true;
            }
            if (connection_lost) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    struct Value {
        Atom type = None;
        int format = 8;
        std::string bytes;
    };

    // Reads and deletes our property; none when it is missing or larger
    // than `budget`, which is told apart through `too_large`.
    std::optional<Value> take_property(std::size_t budget, bool& too_large) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, window, property, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return std::nullopt;
        if (data) XFree(data);
        if (type == None) return std::nullopt;
        if (type != incr_atom && after > budget) {
            too_large = true;
            XDeleteProperty(dpy, window, property);
            return std::nullopt;
        }
        long units = static_cast<long>((after + 3) / 4);
        if (XGetWindowProperty(dpy, window, property, 0, units, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return std::nullopt;
        Value value;
        value.type = type;
        value.format = format;
        if (data) {
            value.bytes.assign(reinterpret_cast<char*>(data), count * element_size(format));
            XFree(data);
        }
        return value;
    }

    Got convert(Atom selection, Atom target, std::size_t budget, Value& out) {
        XDeleteProperty(dpy, window, property);
        XConvertSelection(dpy, selection, target, property, window, CurrentTime);
        XFlush(dpy);
        XEvent event;
        auto deadline = SteadyClock::now() + answer_wait;
        bool answered = wait_for(event, deadline, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.selection == selection &&
                   e.xselection.target == target;
        });
        if (!answered) return Got::late;
        if (event.xselection.property == None) return Got::missing;
        bool too_large = false;
        auto value = take_property(budget, too_large);
        if (too_large) return Got::too_large;
        if (!value) return Got::missing;
        if (value->type != incr_atom) {
            out = std::move(*value);
            return Got::value;
        }
        return receive_pieces(budget, out);
    }

    // Taking the INCR property (deleted as it was read) asked for the first
    // piece; each piece read and deleted asks for the next, until an empty one.
    Got receive_pieces(std::size_t budget, Value& out) {
        out = Value{};
        for (;;) {
            XEvent event;
            auto deadline = SteadyClock::now() + answer_wait;
            bool arrived = wait_for(event, deadline, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            });
            if (!arrived) return Got::late;
            bool too_large = false;
            auto piece = take_property(budget - out.bytes.size(), too_large);
            if (too_large) return Got::too_large;
            if (!piece) return Got::missing;
            if (piece->bytes.empty()) return Got::value;
            out.type = piece->type;
            out.format = piece->format;
            out.bytes += piece->bytes;
            if (out.bytes.size() > budget) return Got::too_large;
        }
    }
};

SelectionReader::SelectionReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SelectionReader::~SelectionReader() = default;

Result<std::unique_ptr<SelectionReader>> SelectionReader::open(const char* display_name) {
    auto impl = std::make_unique<Impl>();
    TRY(impl->connect(display_name));
    return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(impl)));
}

void SelectionReader::set_answer_wait(Duration wait) { impl_->answer_wait = wait; }

std::optional<std::vector<std::string>> SelectionReader::targets(SelectionName which) {
    Impl& d = *impl_;
    if (d.connection_lost) return std::nullopt;
    Atom selection = d.selection_atom(which);
    if (XGetSelectionOwner(d.dpy, selection) == None) return std::vector<std::string>{};
    Impl::Value value;
    if (d.convert(selection, d.targets_atom, 1 << 20, value) != Got::value || value.format != 32)
        return std::nullopt;
    std::vector<std::string> names;
    const long* atoms = reinterpret_cast<const long*>(value.bytes.data());
    for (std::size_t i = 0; i < value.bytes.size() / sizeof(long); ++i) {
        std::string name = atom_name(d.dpy, static_cast<Atom>(atoms[i]));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

SelectionSnapshot SelectionReader::snapshot(SelectionName which, std::size_t budget) {
    SelectionSnapshot snapshot;
    auto names = targets(which);
    if (!names) return snapshot;
    Impl& d = *impl_;
    Atom selection = d.selection_atom(which);
    std::size_t kept = 0;
    for (const auto& name : *names) {
        if (kMetaTargets.count(name)) continue;
        Impl::Value value;
        Got got = d.convert(selection, XInternAtom(d.dpy, name.c_str(), False), budget - kept,
                            value);
        if (got == Got::too_large) {
            snapshot.outcome = SelectionSnapshot::Outcome::too_large;
            snapshot.contents.clear();
            return snapshot;
        }
        if (got == Got::late) break;
        if (got != Got::value) continue;
        kept += value.bytes.size();
        snapshot.contents.push_back(
            {name, atom_name(d.dpy, value.type), value.format, std::move(value.bytes)});
    }
    snapshot.outcome = SelectionSnapshot::Outcome::saved;
    return snapshot;
}

std::optional<SelectionTarget> SelectionReader::read(SelectionName which, const std::string& target,
                                                     std::size_t budget) {
    Impl& d = *impl_;
    if (d.connection_lost) return std::nullopt;
    Impl::Value value;
    if (d.convert(d.selection_atom(which), XInternAtom(d.dpy, target.c_str(), False), budget,
                  value) != Got::value)
        return std::nullopt;
    return SelectionTarget{target, atom_name(d.dpy, value.type), value.format,
                           std::move(value.bytes)};
}

std::optional<std::string> SelectionReader::read_text(SelectionName which, std::size_t budget) {
    if (auto utf8 = read(which, "UTF8_STRING", budget); utf8 && utf8->format == 8)
        return std::move(utf8->bytes);
    if (auto latin1 = read(which, "STRING", budget); latin1 && latin1->format == 8)
        return latin1_to_utf8(latin1->bytes);
    return std::nullopt;
}

}  // namespace vornask
