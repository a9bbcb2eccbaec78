#include "platform/x11/clipboard/selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "core/log.h"
#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kDefaultAnswerWait = std::chrono::milliseconds(300);

// Targets that describe the selection or act on it rather than carry its
// data; serving them back would be meaningless.
constexpr std::array kMetaTargets = {"TARGETS",     "MULTIPLE",         "TIMESTAMP",      "SAVE_TARGETS",
                                    "DELETE",      "INSERT_SELECTION", "INSERT_PROPERTY"};

// Bytes `wire_bytes` of a property take once Xlib has handed them over: a
// format-32 element arrives as a long, twice its size on 64-bit.
std::size_t held_size(std::size_t wire_bytes, int format) {
    if (format != 16 && format != 32) return wire_bytes;
    const std::size_t wire_unit = static_cast<std::size_t>(format) / 8;
    return wire_bytes / wire_unit * element_size(format);
}

std::size_t left_of(std::size_t budget, std::size_t used) { return used < budget ? budget - used : 0; }

std::string atom_name(Display* dpy, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(dpy, atom);
    if (!name) return {};
    std::string text(name);
    XFree(name);
    return text;
}

// The list of targets an owner offers is read up to this size.
constexpr std::size_t kTargetsBudget = 1 << 20;

// How often a wait looks whether its read was cancelled.
constexpr std::chrono::milliseconds kCancelCheck{10};

// `refused`: the owner answered that it has no such form of its data;
// `missing`: it answered, but the answer was not there to read.
enum class Got { value, refused, missing, late, too_large, stopped };

ReadMiss miss_of(Got got) {
    switch (got) {
    case Got::too_large:
        return ReadMiss::too_large;
    case Got::stopped:
        return ReadMiss::stopped;
    case Got::late:
        return ReadMiss::unanswered;
    case Got::value:
    case Got::refused:
    case Got::missing:
        break;
    }
    return ReadMiss::unavailable;
}

// Targets an owner converts its text to, beside the two asked for. Looked
// for by atom: an owner may list thousands of targets, and naming them all
// would take seconds.
constexpr std::array kOtherTextTargets = {"TEXT", "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8",
                                          "text/plain;charset=UTF-8"};

// Atom names are asked for this many at a time, so a read with a stop can
// end between batches.
constexpr std::size_t kNamesPerBatch = 1024;

template <std::size_t N>
std::vector<Atom> intern_atoms(Display* dpy, const std::array<const char*, N>& names) {
    std::vector<char*> pointers;
    for (const char* name : names) pointers.push_back(const_cast<char*>(name));
    std::vector<Atom> atoms(N, None);
    XInternAtoms(dpy, pointers.data(), static_cast<int>(N), False, atoms.data());
    return atoms;
}

bool holds(const std::vector<Atom>& atoms, Atom atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

struct NamedAtom {
    Atom atom = None;
    std::string name;
};

}  // namespace

struct SelectionReader::Impl {
    XClient client;
    Display* dpy = nullptr;
    Window window = None;
    Atom property = None, incr_atom = None, targets_atom = None, utf8_atom = None, string_atom = None;
    std::vector<Atom> meta_atoms, other_text_atoms;
    std::chrono::milliseconds answer_wait = kDefaultAnswerWait;
    std::chrono::milliseconds snapshot_time_limit = kSnapshotTimeLimit;
    std::size_t snapshot_target_limit = kSnapshotTargetLimit;
    Result<void> connect(const char* display_name) {
        client = TRY(XClient::open(display_name, XClient::HiddenWindow::yes));
        dpy = client.display();
        window = client.window();
        property = XInternAtom(dpy, "VORNASK_SELECTION", False);
        incr_atom = XInternAtom(dpy, "INCR", False);
        targets_atom = XInternAtom(dpy, "TARGETS", False);
        utf8_atom = XInternAtom(dpy, "UTF8_STRING", False);
        string_atom = XA_STRING;
        meta_atoms = intern_atoms(dpy, kMetaTargets);
        other_text_atoms = intern_atoms(dpy, kOtherTextTargets);
        if (take_x_error(dpy)) return fail("X 显示服务拒绝了剪贴板窗口");
        return {};
    }

    Atom selection_atom(SelectionName which) {
        return which == SelectionName::clipboard ? XInternAtom(dpy, "CLIPBOARD", False)
                                                 : XA_PRIMARY;
    }

    // Waits for an event `match` accepts, until `deadline` or until `stop`
    // is reached; a cancel is looked for between short naps.
    template <class Match>
    bool wait_for(XEvent& event, SteadyClock::time_point deadline, const ReadStop& stop,
                  Match match) {
        for (;;) {
            if (client.lost()) return false;
            while (XPending(dpy) > 0) {
                XNextEvent(dpy, &event);
                if (match(event)) return true;
            }
            if (client.lost() || (stop.cancel && stop.cancel->load())) return false;
            const auto now = SteadyClock::now();
            if (now >= deadline) return false;
            // Rounded up: a wait that ends early would take a stop still a
            // moment away for the owner's failure to answer.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (stop.cancel) left = std::min(left, kCancelCheck);
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    struct Value {
        Atom type = None;
        int format = 8;
        std::string bytes;
    };

    // Reads and deletes our property; none when it is missing or would take
    // more than `budget` bytes once read, which is told apart through
    // `too_large`. Every type is measured, INCR's announcement included.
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
        const std::size_t size = held_size(after, format);
        // INCR announces a large answer in one number; anything longer is
        // not an announcement and is not read.
        const bool bad_announcement = type == incr_atom && size > sizeof(long);
        if (size > budget || bad_announcement) {
            too_large = size > budget;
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
        // The owner may have replaced the property between the two reads:
        // what arrived is measured again.
        if (after > 0 || value.bytes.size() > budget) {
            too_large = true;
            XDeleteProperty(dpy, window, property);
            return std::nullopt;
        }
        return value;
    }

    // Each answer (or piece of one) may take until the stop: a request not
    // answered yet is not one the owner refused, as a program busy when it
    // was asked (encoding a picture, say) answers late. A stop without a
    // time lets each take `answer_wait`.
    SteadyClock::time_point answer_deadline(const ReadStop& stop) const {
        if (stop.until != SteadyClock::time_point::max()) return stop.until;
        return SteadyClock::now() + answer_wait;
    }

    // An answer that did not come: the stop's doing, or the owner's.
    static Got missed(const ReadStop& stop) { return stop.reached() ? Got::stopped : Got::late; }

    Got convert(Atom selection, Atom target, std::size_t budget, Value& out, const ReadStop& stop) {
        if (stop.reached()) return Got::stopped;
        const Got got = convert_on_window(selection, target, budget, out, stop);
        // An answer given up halfway may still be coming, or its owner may
        // be waiting to send the next piece as soon as our property is
        // deleted again: left as it is, it would land in a later answer.
        if (got == Got::late || got == Got::stopped || got == Got::too_large) {
            client.renew_window();
            window = client.window();
        }
        return got;
    }

    Got convert_on_window(Atom selection, Atom target, std::size_t budget, Value& out, const ReadStop& stop) {
        XDeleteProperty(dpy, window, property);
        XConvertSelection(dpy, selection, target, property, window, CurrentTime);
        XFlush(dpy);
        XEvent event;
        bool answered = wait_for(event, answer_deadline(stop), stop, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.selection == selection && e.xselection.target == target;
        });
        if (!answered) return missed(stop);
        if (event.xselection.property == None) return Got::refused;
        bool too_large = false;
        auto value = take_property(budget, too_large);
        if (too_large) return Got::too_large;
        if (!value) return Got::missing;
        if (value->type != incr_atom) {
            out = std::move(*value);
            return Got::value;
        }
        // The announced size is a lower bound of what would arrive.
        if (value->format == 32 && value->bytes.size() == sizeof(long)) {
            long announced = 0;
            std::memcpy(&announced, value->bytes.data(), sizeof announced);
            if (announced > 0 && static_cast<unsigned long>(announced) > budget) return Got::too_large;
        }
        return receive_pieces(budget, out, stop);
    }

    // Taking the INCR property (deleted as it was read) asked for the first
    // piece; each piece read and deleted asks for the next, until an empty one.
    Got receive_pieces(std::size_t budget, Value& out, const ReadStop& stop) {
        out = Value{};
        for (;;) {
            XEvent event;
            bool arrived = wait_for(event, answer_deadline(stop), stop, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            });
            if (!arrived) return missed(stop);
            bool too_large = false;
            auto piece = take_property(left_of(budget, out.bytes.size()), too_large);
            if (too_large) return Got::too_large;
            if (!piece) return Got::missing;
            if (piece->bytes.empty()) return Got::value;
            out.type = piece->type;
            out.format = piece->format;
            out.bytes += piece->bytes;
            if (out.bytes.size() > budget) return Got::too_large;
        }
    }

    // The targets offered, each once, as the owner listed them, or why there
    // are none (`refused` or `missing` when the owner would not list them).
    // Nothing is named yet: an owner may list thousands.
    expected<std::vector<Atom>, Got> offered_atoms(SelectionName which, const ReadStop& stop) {
        if (client.lost()) return unexpected(Got::late);
        Atom selection = selection_atom(which);
        if (XGetSelectionOwner(dpy, selection) == None) return std::vector<Atom>{};
        Value value;
        const Got got = convert(selection, targets_atom, kTargetsBudget, value, stop);
        if (got != Got::value) return unexpected(got);
        if (value.format != 32) return unexpected(Got::missing);
        std::vector<Atom> atoms;
        std::set<Atom> seen;
        const long* offered = reinterpret_cast<const long*>(value.bytes.data());
        for (std::size_t i = 0; i < value.bytes.size() / sizeof(long); ++i) {
            const auto atom = static_cast<Atom>(offered[i]);
            if (atom != None && seen.insert(atom).second) atoms.push_back(atom);
        }
        return atoms;
    }

    // The atoms' names, in batches, between which the stop is looked at;
    // none once it is reached. An atom the server does not know has no name
    // and is left out.
    std::optional<std::vector<NamedAtom>> names_of(const std::vector<Atom>& atoms, const ReadStop& stop) {
        std::vector<NamedAtom> named;
        for (std::size_t from = 0; from < atoms.size(); from += kNamesPerBatch) {
            if (stop.reached()) return std::nullopt;
            const std::size_t count = std::min(kNamesPerBatch, atoms.size() - from);
            std::vector<char*> found(count, nullptr);
            std::vector<Atom> batch(atoms.begin() + static_cast<std::ptrdiff_t>(from),
                                    atoms.begin() + static_cast<std::ptrdiff_t>(from + count));
            XGetAtomNames(dpy, batch.data(), static_cast<int>(count), found.data());
            take_x_error(dpy);
            for (std::size_t i = 0; i < count; ++i) {
                if (!found[i]) continue;
                if (*found[i]) named.push_back({batch[i], found[i]});
                XFree(found[i]);
            }
        }
        return named;
    }

    // The targets to ask for text, in order, given the targets the owner
    // listed (none: it would not list them). An owner that lists no text
    // type has said it holds none, and is not asked.
    std::vector<Atom> text_targets_to_ask(const std::vector<Atom>* offered) const {
        const std::vector<Atom> both = {utf8_atom, string_atom};
        if (!offered) return both;
        std::vector<Atom> listed;
        for (Atom target : both)
            if (holds(*offered, target)) listed.push_back(target);
        if (!listed.empty()) return listed;
        // TEXT and the like: the owner converts its text to what is asked.
        if (std::any_of(offered->begin(), offered->end(),
                        [this](Atom atom) { return holds(other_text_atoms, atom); }))
            return both;
        return {};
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

void SelectionReader::set_snapshot_limits(Duration time_limit, std::size_t target_limit) {
    impl_->snapshot_time_limit = time_limit;
    impl_->snapshot_target_limit = target_limit;
}

std::optional<std::vector<std::string>> SelectionReader::targets(SelectionName which,
                                                                 const ReadStop& stop) {
    auto atoms = impl_->offered_atoms(which, stop);
    if (!atoms) return std::nullopt;
    auto named = impl_->names_of(*atoms, stop);
    if (!named) return std::nullopt;
    std::vector<std::string> names;
    for (NamedAtom& target : *named) names.push_back(std::move(target.name));
    return names;
}

SelectionSnapshot SelectionReader::snapshot(SelectionName which, std::size_t budget,
                                            const std::atomic<bool>* cancel) {
    Impl& d = *impl_;
    const ReadStop stop{SteadyClock::now() + d.snapshot_time_limit, cancel};
    SelectionSnapshot snapshot;
    auto atoms = d.offered_atoms(which, stop);
    if (!atoms) return snapshot;
    std::erase_if(*atoms, [&d](Atom atom) { return holds(d.meta_atoms, atom); });
    // Put back, a part of the clipboard would pass for the whole of it. (A
    // cancelled snapshot has nothing to say.)
    auto incomplete = [&](const std::string& why) {
        if (!(cancel && cancel->load())) log_warn(why);
        snapshot.outcome = SelectionSnapshot::Outcome::incomplete;
        snapshot.contents.clear();
        return std::move(snapshot);
    };
    // Counted before anything is named: naming a hundred thousand targets
    // alone would take seconds.
    if (atoms->size() > d.snapshot_target_limit)
        return incomplete("剪贴板里的格式超过 " + std::to_string(d.snapshot_target_limit) + " 种，没有保存");
    auto named = d.names_of(*atoms, stop);
    if (!named) return incomplete("读取剪贴板超时，没能读出格式的名称");
    Atom selection = d.selection_atom(which);
    std::size_t kept = 0;
    for (const NamedAtom& target : *named) {
        Impl::Value value;
        switch (d.convert(selection, target.atom, left_of(budget, kept), value, stop)) {
        case Got::value:
            break;
        case Got::refused:
            // The owner has no such form of its data (GTK has no icon of a
            // picture over 256 pixels, xterm no USER without $USER): there
            // is nothing to put back.
            continue;
        case Got::too_large:
            snapshot.outcome = SelectionSnapshot::Outcome::too_large;
            snapshot.contents.clear();
            return snapshot;
        case Got::stopped:
            return incomplete("读取剪贴板超时，没能读出 " + target.name + " 格式");
        case Got::missing:
        case Got::late:
            return incomplete("剪贴板的拥有者没有交出 " + target.name + " 格式");
        }
        kept += value.bytes.size();
        snapshot.contents.push_back(
            {target.name, atom_name(d.dpy, value.type), value.format, std::move(value.bytes)});
    }
    snapshot.outcome = SelectionSnapshot::Outcome::saved;
    return snapshot;
}

expected<SelectionTarget, ReadMiss> SelectionReader::read(SelectionName which,
                                                          const std::string& target,
                                                          std::size_t budget, const ReadStop& stop) {
    Impl& d = *impl_;
    if (d.client.lost()) return unexpected(ReadMiss::unanswered);
    Impl::Value value;
    const Got got =
        d.convert(d.selection_atom(which), XInternAtom(d.dpy, target.c_str(), False), budget, value, stop);
    if (got != Got::value) return unexpected(miss_of(got));
    return SelectionTarget{target, atom_name(d.dpy, value.type), value.format, std::move(value.bytes)};
}

expected<std::string, ReadMiss> SelectionReader::read_text(SelectionName which, std::size_t budget,
                                                           const ReadStop& stop) {
    Impl& d = *impl_;
    auto offered = d.offered_atoms(which, stop);
    // An owner that would not list its targets (or listed more than anyone
    // would read) is asked for text all the same.
    const bool unlisted = !offered && (offered.error() == Got::refused || offered.error() == Got::missing ||
                                       offered.error() == Got::too_large);
    if (!offered && !unlisted) return unexpected(miss_of(offered.error()));
    for (Atom target : d.text_targets_to_ask(offered ? &*offered : nullptr)) {
        Impl::Value value;
        const Got got = d.convert(d.selection_atom(which), target, budget, value, stop);
        if (got == Got::value && value.format == 8)
            return target == d.string_atom ? latin1_to_utf8(value.bytes) : std::move(value.bytes);
        // Text too large, or not had in time, would be no different as the
        // next target.
        if (got != Got::value && miss_of(got) != ReadMiss::unavailable) return unexpected(miss_of(got));
    }
    return unexpected(ReadMiss::unavailable);
}

}  // namespace vornask
