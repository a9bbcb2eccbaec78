#include "platform/x11/clipboard/selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/log.h"
#include "core/thread.h"
#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A requestor that stops taking the pieces of a large answer is given up
// after this long.
constexpr auto kTransferIdleLimit = std::chrono::seconds(5);
// A call into the owner thread that has not come back after this long
// fails: the thread's own waits end sooner, but a round trip to a server
// that another client holds grabbed waits for the grab to end.
constexpr auto kCallLimit = std::chrono::seconds(3);
// How long the server may take to hand us a timestamp.
constexpr auto kServerAnswerWait = std::chrono::seconds(1);
// Largest number of (target, property) pairs one MULTIPLE request may ask for.
constexpr long kMultiplePairsLimit = 1024;
// Largest piece of an answer sent at once; larger answers go in pieces
// (INCR), as most requestors expect well below the server's own limit.
constexpr std::size_t kLargestPiece = 256 * 1024;

struct Held {
    bool active = false;
    Time since = CurrentTime;
    std::shared_ptr<const SelectionContents> contents;
    std::vector<Atom> targets;  // the contents' target atoms, same order
};

// A transfer is known by the requestor's window and the property it asked
// for: a second request for the same pair starts that transfer again.
using TransferKey = std::pair<Window, Atom>;

struct Transfer {
    Atom type = None;
    int format = 8;
    std::shared_ptr<const SelectionContents> contents;
    std::size_t index = 0;
    std::size_t offset = 0;
    SteadyClock::time_point last_step;
};

}  // namespace

struct SelectionOwner::Impl {
    XClient client;
    Display* dpy = nullptr;
    Window window = None;
    int fixes_event_base = 0;
    std::array<Atom, 2> selection_atoms{};
    Atom targets_atom = None, timestamp_atom = None, incr_atom = None, stamp_atom = None;
    Atom multiple_atom = None, save_targets_atom = None, null_atom = None;
    Atom manager_atom = None, save_property_atom = None;
    std::size_t piece = kLargestPiece;

    std::array<Held, 2> held;
    std::array<std::atomic<std::uint64_t>, 2> changes{};
    std::map<TransferKey, Transfer> transfers;
    std::map<Window, std::size_t> transfers_of;  // how many each requestor has under way
    std::chrono::milliseconds transfer_idle_limit = kTransferIdleLimit;
    // Other than the defaults on a loaded test desktop (set_patience).
    std::atomic<SteadyClock::duration::rep> call_limit{SteadyClock::duration(kCallLimit).count()};
    SteadyClock::duration server_answer_wait = kServerAnswerWait;
    // A hand-over under way: it is told how it went once the manager has
    // both said it saved the clipboard and taken the clipboard over. Any
    // client can send us an answer in the manager's name, and a manager may
    // keep a copy of its own without a word; only the change of owner, which
    // the server reports, shows that the manager serves the clipboard now.
    struct HandOver {
        std::shared_ptr<std::promise<ClipboardHandOver>> waiter;
        Window manager = None;  // the window that holds CLIPBOARD_MANAGER
        bool said_saved = false;
        Window clipboard_owner = None;  // as the server last reported it
    };
    std::optional<HandOver> hand_over;
    // Timestamps asked for but not waited for: their answers, when they
    // come, are older than the next one asked for.
    int stale_stamps = 0;

    int wake_read = -1, wake_write = -1;
    std::mutex jobs_mutex;
    std::deque<std::function<void()>> jobs;
    bool ended = false;
    std::atomic<bool> stopping{false};
    std::thread thread;

    ~Impl() {
        if (thread.joinable()) {
            stopping = true;
            wake();
            thread.join();
        }
        client.close();
        if (wake_read >= 0) close(wake_read);
        if (wake_write >= 0) close(wake_write);
    }

    Result<void> connect(const char* display_name) {
        client = TRY(XClient::open(display_name, XClient::HiddenWindow::yes));
        dpy = client.display();
        window = client.window();
        int fixes_error = 0;
        if (!XFixesQueryExtension(dpy, &fixes_event_base, &fixes_error))
            return fail("X 显示服务没有 XFixes 扩展");
        int major = 5, minor = 0;
        XFixesQueryVersion(dpy, &major, &minor);

        Window root = DefaultRootWindow(dpy);
        selection_atoms = {XInternAtom(dpy, "CLIPBOARD", False), XA_PRIMARY};
        targets_atom = XInternAtom(dpy, "TARGETS", False);
        timestamp_atom = XInternAtom(dpy, "TIMESTAMP", False);
        incr_atom = XInternAtom(dpy, "INCR", False);
        stamp_atom = XInternAtom(dpy, "VORNASK_TIMESTAMP", False);
        multiple_atom = XInternAtom(dpy, "MULTIPLE", False);
        save_targets_atom = XInternAtom(dpy, "SAVE_TARGETS", False);
        null_atom = XInternAtom(dpy, "NULL", False);
        manager_atom = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
        save_property_atom = XInternAtom(dpy, "VORNASK_SAVE_TARGETS", False);
        for (Atom selection : selection_atoms)
            XFixesSelectSelectionInput(dpy, root, selection,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        long max_units = XExtendedMaxRequestSize(dpy);
        if (max_units == 0) max_units = XMaxRequestSize(dpy);
        piece = std::min<std::size_t>(kLargestPiece, static_cast<std::size_t>(max_units) * 4 - 256);
        if (take_x_error(dpy)) return fail("X 显示服务拒绝了剪贴板窗口");

        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("无法创建剪贴板线程的唤醒管道");
        wake_read = fds[0];
        wake_write = fds[1];
        return {};
    }

    void wake() {
        char byte = 1;
        [[maybe_unused]] auto written = write(wake_write, &byte, 1);
    }

    // Runs `body` on the owner thread and waits for its result; none when
    // the thread has ended (the connection is gone) or has not answered
    // within `limit`. A body that has not started by then never runs.
    template <class F>
    auto call(F body) -> std::optional<decltype(body())> {
        return call(std::move(body), SteadyClock::duration(call_limit.load()));
    }
    template <class F>
    auto call(F body, SteadyClock::duration limit) -> std::optional<decltype(body())> {
        using R = decltype(body());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(body));
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        auto result = task->get_future();
        {
            std::lock_guard lock(jobs_mutex);
            if (ended) return std::nullopt;
            jobs.push_back([task, abandoned] {
                if (!abandoned->load()) (*task)();
            });
        }
        wake();
        if (result.wait_for(limit) != std::future_status::ready) {
            abandoned->store(true);
            log_warn("剪贴板线程没有及时响应");
            return std::nullopt;
        }
        try {
            return result.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

    // ---- on the owner thread --------------------------------------------

    void run() {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_read, POLLIN, 0}};
        while (!stopping && !client.lost()) {
            run_jobs();
            while (!client.lost() && XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                handle(event);
            }
            if (client.lost()) break;
            expire_transfers();
            int timeout = transfers.empty() ? -1 : 1000;
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
            char buffer[64];
            while (read(wake_read, buffer, sizeof buffer) > 0) {
            }
        }
        if (client.lost()) log_warn("剪贴板线程与 X 显示服务的连接断了");
        std::deque<std::function<void()>> left;
        {
            std::lock_guard lock(jobs_mutex);
            ended = true;
            left.swap(jobs);
        }
        // Dropping the jobs tells their callers the thread is gone.
    }

    void run_jobs() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(jobs_mutex);
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    // Events that came in with a round trip are handled before its caller
    // goes on, so a change of owner it caused is counted.
    void handle_queued() {
        while (!client.lost() && XEventsQueued(dpy, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            handle(event);
        }
    }

    int index_of(Atom selection) const {
        for (int i = 0; i < 2; ++i)
            if (selection_atoms[i] == selection) return i;
        return -1;
    }

    void handle(XEvent& event) {
        if (event.type == fixes_event_base + XFixesSelectionNotify) {
            auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
            int i = index_of(notify.selection);
            if (i >= 0) ++changes[i];
            if (i == 0 && hand_over) {
                hand_over->clipboard_owner =
                    notify.subtype == XFixesSetSelectionOwnerNotify ? notify.owner : None;
                settle_hand_over();
            }
            return;
        }
        switch (event.type) {
        case SelectionRequest:
            serve(event.xselectionrequest);
            break;
        case SelectionNotify:
            hand_over_answered(event.xselection);
            break;
        case SelectionClear: {
            int i = index_of(event.xselectionclear.selection);
            // A clear sent before we took the selection again is stale.
            if (i >= 0 && held[i].active && event.xselectionclear.time >= held[i].since)
                held[i] = Held{};
            break;
        }
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                continue_transfer(event.xproperty.window, event.xproperty.atom);
            else if (event.xproperty.window == window && event.xproperty.atom == stamp_atom)
                skip_stale_stamp();
            break;
        case DestroyNotify:
            requestor_gone(event.xdestroywindow.window);
            break;
        default:
            break;
        }
    }

    // A timestamp from the server, as taking a selection needs; none when
    // the server did not give one in time.
    std::optional<Time> server_time() {
        XChangeProperty(dpy, window, stamp_atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(dpy);
        const auto deadline = SteadyClock::now() + server_answer_wait;
        XEvent event;
        for (;;) {
            while (XCheckTypedWindowEvent(dpy, window, PropertyNotify, &event))
                if (event.xproperty.atom == stamp_atom && !skip_stale_stamp())
                    return event.xproperty.time;
            if (client.lost()) return std::nullopt;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) {
                ++stale_stamps;
                return std::nullopt;
            }
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    bool skip_stale_stamp() {
        if (stale_stamps == 0) return false;
        --stale_stamps;
        return true;
    }

    Result<std::uint64_t> take(int i, std::shared_ptr<const SelectionContents> contents) {
        auto stamp = server_time();
        if (!stamp) return fail("写入剪贴板失败");
        Time now = *stamp;
        if (contents->empty()) {
            XSetSelectionOwner(dpy, selection_atoms[i], None, now);
            held[i] = Held{};
        } else {
            XSetSelectionOwner(dpy, selection_atoms[i], window, now);
            if (XGetSelectionOwner(dpy, selection_atoms[i]) != window) {
                handle_queued();
                return fail("写入剪贴板失败");
            }
            Held next;
            next.active = true;
            next.since = now;
            for (const auto& t : *contents)
                next.targets.push_back(XInternAtom(dpy, t.target.c_str(), False));
            next.contents = std::move(contents);
            held[i] = std::move(next);
        }
        XSync(dpy, False);
        handle_queued();
        return changes[i].load();
    }

    std::uint64_t count_now(int i) {
        XSync(dpy, False);
        handle_queued();
        return changes[i].load();
    }

    void put(Window requestor, Atom property, Atom type, int format, const char* data,
             std::size_t bytes) {
        XChangeProperty(dpy, requestor, property, type, format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data),
                        static_cast<int>(bytes / element_size(format)));
    }

    // Puts `target` of what `h` holds into `property` of `requestor`; false
    // when it is not offered, or is to go in pieces that cannot start now.
    bool convert_one(int i, const Held& h, Window requestor, Atom target, Atom property) {
        if (target == targets_atom) {
            std::vector<long> atoms{static_cast<long>(targets_atom), static_cast<long>(timestamp_atom),
                                    static_cast<long>(multiple_atom)};
            // Tells clipboard managers that we hand the clipboard over at quit.
            if (i == 0) atoms.push_back(static_cast<long>(save_targets_atom));
            for (Atom a : h.targets) atoms.push_back(static_cast<long>(a));
            put(requestor, property, XA_ATOM, 32, reinterpret_cast<const char*>(atoms.data()),
                atoms.size() * sizeof(long));
            return true;
        }
        if (target == timestamp_atom) {
            long since = static_cast<long>(h.since);
            put(requestor, property, XA_INTEGER, 32, reinterpret_cast<const char*>(&since),
                sizeof since);
            return true;
        }
        if (target == save_targets_atom && i == 0) {
            // A target asked for its side effect only: answered with nothing.
            put(requestor, property, null_atom, 32, nullptr, 0);
            return true;
        }
        auto found = std::find(h.targets.begin(), h.targets.end(), target);
        if (found == h.targets.end()) return false;
        std::size_t index = static_cast<std::size_t>(found - h.targets.begin());
        const SelectionTarget& t = (*h.contents)[index];
        Atom type = XInternAtom(dpy, t.type.c_str(), False);
        if (t.bytes.size() > piece)
            return start_transfer(requestor, property, type, t.format, h.contents, index);
        put(requestor, property, type, t.format, t.bytes.data(), t.bytes.size());
        return true;
    }

    // MULTIPLE: the requestor's property lists (target, property) pairs;
    // each pair we cannot convert gets None as its property.
    bool convert_multiple(int i, const Held& h, Window requestor, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, requestor, property, 0, kMultiplePairsLimit * 2, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) != Success)
            return false;
        std::vector<long> pairs;
        if (data) {
            if (format == 32) {
                const long* longs = reinterpret_cast<const long*>(data);
                pairs.assign(longs, longs + count / 2 * 2);
            }
            XFree(data);
        }
        if (type == None || format != 32 || after > 0 || pairs.empty()) return false;
        for (std::size_t p = 0; p < pairs.size(); p += 2) {
            const auto target = static_cast<Atom>(pairs[p]);
            const auto into = static_cast<Atom>(pairs[p + 1]);
            if (into == None || target == multiple_atom || !convert_one(i, h, requestor, target, into))
                pairs[p + 1] = static_cast<long>(None);
        }
        put(requestor, property, type, 32, reinterpret_cast<const char*>(pairs.data()),
            pairs.size() * sizeof(long));
        return true;
    }

    void serve(const XSelectionRequestEvent& request) {
        // Only another client's window can take an answer: serving our own
        // window would change its event mask and leave our waits on it
        // without events.
        if (request.requestor == window) return;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = dpy;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Requestors from before ICCCM name no property: the target is used.
        Atom property = request.property == None ? request.target : request.property;
        int i = index_of(request.selection);
        if (i >= 0 && held[i].active && request.owner == window) {
            const Held& h = held[i];
            bool served = request.target == multiple_atom
                              ? request.property != None &&
                                    convert_multiple(i, h, request.requestor, request.property)
                              : convert_one(i, h, request.requestor, request.target, property);
            if (served) reply.property = property;
        }
        XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
    }

    // Asks the clipboard manager to save what we hold on CLIPBOARD; `waiter`
    // is told how it went once that is known.
    void start_hand_over(std::shared_ptr<std::promise<ClipboardHandOver>> waiter) {
        count_now(0);
        const Held& h = held[0];
        if (!h.active) return waiter->set_value(ClipboardHandOver::nothing_held);
        const Window manager = XGetSelectionOwner(dpy, manager_atom);
        if (manager == None) return waiter->set_value(ClipboardHandOver::no_manager);
        std::vector<long> saved;
        for (Atom a : h.targets) saved.push_back(static_cast<long>(a));
        put(window, save_property_atom, XA_ATOM, 32, reinterpret_cast<const char*>(saved.data()),
            saved.size() * sizeof(long));
        Time now = server_time().value_or(CurrentTime);
        if (hand_over) hand_over->waiter->set_value(ClipboardHandOver::manager_silent);
        hand_over = HandOver{std::move(waiter), manager, false, window};
        XConvertSelection(dpy, manager_atom, save_targets_atom, save_property_atom, window, now);
        XFlush(dpy);
    }

    void hand_over_answered(const XSelectionEvent& answer) {
        if (!hand_over || answer.requestor != window || answer.selection != manager_atom ||
            answer.target != save_targets_atom)
            return;
        if (answer.property == None) {
            hand_over->waiter->set_value(ClipboardHandOver::refused);
            hand_over.reset();
            return;
        }
        hand_over->said_saved = true;
        settle_hand_over();
    }

    // The manager may take the clipboard before its answer or after it.
    void settle_hand_over() {
        if (!hand_over->said_saved || hand_over->clipboard_owner != hand_over->manager) return;
        hand_over->waiter->set_value(ClipboardHandOver::taken);
        hand_over.reset();
    }

    // A large answer goes in pieces: the requestor deletes the property
    // after reading each one, which asks for the next; an empty piece ends.
    // False when the requestor, or all requestors together, have as many
    // under way as they may.
    bool start_transfer(Window requestor, Atom property, Atom type, int format,
                        std::shared_ptr<const SelectionContents> contents, std::size_t index) {
        const TransferKey key{requestor, property};
        auto last_step = SteadyClock::now();
        if (auto earlier = transfers.find(key); earlier != transfers.end()) {
            // Asked again: the answer starts over, but its idle time runs on
            // from the last piece taken, or from the first ask, so a
            // requestor that only ever asks again cannot keep its place.
            last_step = earlier->second.last_step;
        } else {
            auto count = transfers_of.find(requestor);
            const std::size_t under_way = count == transfers_of.end() ? 0 : count->second;
            if (under_way >= kTransfersPerRequestor || transfers.size() >= kTransfersInAll)
                return false;
            if (under_way == 0) XSelectInput(dpy, requestor, PropertyChangeMask | StructureNotifyMask);
            transfers_of[requestor] = under_way + 1;
        }
        long size = static_cast<long>((*contents)[index].bytes.size());
        XChangeProperty(dpy, requestor, property, incr_atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers[key] = {type, format, std::move(contents), index, 0, last_step};
        return true;
    }

    void continue_transfer(Window requestor, Atom property) {
        auto it = transfers.find({requestor, property});
        if (it == transfers.end()) return;
        Transfer& t = it->second;
        const std::string& bytes = (*t.contents)[t.index].bytes;
        std::size_t unit = element_size(t.format);
        std::size_t length = std::min(piece / unit * unit, bytes.size() - t.offset);
        put(requestor, property, t.type, t.format, bytes.data() + t.offset, length);
        t.offset += length;
        t.last_step = SteadyClock::now();
        if (length == 0) finish_transfer(it);
        XFlush(dpy);
    }

    std::map<TransferKey, Transfer>::iterator finish_transfer(
        std::map<TransferKey, Transfer>::iterator it) {
        const Window requestor = it->first.first;
        auto next = transfers.erase(it);
        auto count = transfers_of.find(requestor);
        if (count != transfers_of.end() && --count->second == 0) {
            transfers_of.erase(count);
            XSelectInput(dpy, requestor, NoEventMask);
        }
        return next;
    }

    // A requestor whose window is gone takes no more pieces: its answers end
    // with it rather than after the idle limit, so that a client that held
    // every place and quit does not keep the clipboard's large targets from
    // everyone else until then.
    void requestor_gone(Window requestor) {
        const auto first = transfers.lower_bound({requestor, None});
        auto last = first;
        while (last != transfers.end() && last->first.first == requestor) ++last;
        transfers.erase(first, last);
        transfers_of.erase(requestor);
    }

    void expire_transfers() {
        auto now = SteadyClock::now();
        for (auto it = transfers.begin(); it != transfers.end();)
            it = now - it->second.last_step > transfer_idle_limit ? finish_transfer(it) : std::next(it);
    }
};

SelectionOwner::SelectionOwner(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SelectionOwner::~SelectionOwner() = default;

Result<std::unique_ptr<SelectionOwner>> SelectionOwner::open(const char* display_name) {
    auto impl = std::make_unique<Impl>();
    TRY(impl->connect(display_name));
    Impl* raw = impl.get();
    impl->thread = TRY(spawn_thread("clipboard", [raw] { raw->run(); }));
    return std::unique_ptr<SelectionOwner>(new SelectionOwner(std::move(impl)));
}

Result<std::uint64_t> SelectionOwner::own(SelectionName which, SelectionContents contents) {
    return own_shared(which, std::make_shared<const SelectionContents>(std::move(contents)));
}

Result<std::uint64_t> SelectionOwner::own_shared(SelectionName which,
                                                 std::shared_ptr<const SelectionContents> contents) {
    int i = which == SelectionName::clipboard ? 0 : 1;
    if (!contents) contents = std::make_shared<const SelectionContents>();
    Impl* impl = impl_.get();
    auto result = impl->call([impl, i, contents] { return impl->take(i, contents); });
    if (!result) return fail("写入剪贴板失败");
    return *result;
}

std::shared_ptr<const SelectionContents> SelectionOwner::served(SelectionName which) {
    int i = which == SelectionName::clipboard ? 0 : 1;
    Impl* impl = impl_.get();
    auto result = impl->call([impl, i]() -> std::shared_ptr<const SelectionContents> {
        // A program that took the selection from us is known once the
        // server's notice of it has been handled.
        impl->count_now(i);
        return impl->held[i].active ? impl->held[i].contents : nullptr;
    });
    return result ? *result : nullptr;
}

std::uint64_t SelectionOwner::sequence(SelectionName which) {
    int i = which == SelectionName::clipboard ? 0 : 1;
    Impl* impl = impl_.get();
    auto result = impl->call([impl, i] { return impl->count_now(i); });
    return result ? *result : impl->changes[i].load();
}

ClipboardHandOver SelectionOwner::hand_over_clipboard(std::chrono::milliseconds wait) {
    const auto deadline = SteadyClock::now() + wait;
    auto waiter = std::make_shared<std::promise<ClipboardHandOver>>();
    auto answer = waiter->get_future();
    Impl* impl = impl_.get();
    if (!impl->call([impl, waiter] { impl->start_hand_over(waiter); return true; }, wait))
        return ClipboardHandOver::not_asked;
    // Past the question, a manager holds the role: it has not settled it.
    if (answer.wait_until(deadline) != std::future_status::ready)
        return ClipboardHandOver::manager_silent;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return ClipboardHandOver::not_asked;
    }
}

void SelectionOwner::set_transfer_idle_limit(std::chrono::milliseconds limit) {
    Impl* impl = impl_.get();
    impl->call([impl, limit] {
        impl->transfer_idle_limit = limit;
        return true;
    });
}

void SelectionOwner::set_patience(std::chrono::milliseconds limit) {
    Impl* impl = impl_.get();
    impl->call_limit = SteadyClock::duration(limit).count();
    impl->call([impl, limit] {
        impl->server_answer_wait = limit;
        impl->transfer_idle_limit = limit;
        return true;
    });
}

bool SelectionOwner::owns(SelectionName which) {
    int i = which == SelectionName::clipboard ? 0 : 1;
    Impl* impl = impl_.get();
    auto result = impl->call([impl, i] {
        impl->count_now(i);
        return impl->held[i].active;
    });
    return result && *result;
}

}  // namespace vornask
