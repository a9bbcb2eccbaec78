/*
 * Asks the X server and the window manager about windows over one connection, and asks the window
 * manager to activate one. Impl::connect prepares the connection, the atoms and the XRes check
 * once; after that the query methods of X11Windows lock the mutex and call Impl's helpers. The
 * helpers don't lock, so they need the caller to hold the mutex, and one that called back into a
 * public method would deadlock. Windows belong to other programs and can vanish between two
 * requests, so a failed request reads as an empty or zero answer. Finding a pid also draws on
 * process_info and window_pid.
 */
#include "platform/x11/windows/window_queries.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

#include "platform/x11/base/x_client.h"
#include "platform/x11/base/x_connection.h"
#include "platform/x11/windows/process_info.h"
#include "platform/x11/windows/window_pid.h"

namespace vornask {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The pause between two looks at the active window in focus(), spent without the lock.
constexpr auto kFocusPoll = std::chrono::milliseconds(5);
// EWMH: the request comes from a pager or the like acting for the user,
// which window managers honour without their focus-stealing rules.
constexpr long kSourceUserAction = 2;

}  // namespace

struct X11Windows::Impl {
    XClient client;
    Display* dpy = nullptr;
    Window root = None;
    // Our own hidden window, which server_time() touches to learn the server's clock.
    Window stamp_window = None;
    bool has_xres = false;
    // Stays empty when gethostname fails; choose_window_pid then accepts no published pid.
    std::string host_name;
    // Held for the X requests of one call, never across a wait.
    std::mutex mutex;
    Atom active_atom = None, pid_atom = None, stacking_atom = None, client_list_atom = None,
         state_atom = None, skip_taskbar_atom = None, hidden_atom = None, wm_state_atom = None,
         name_atom = None, utf8_atom = None, stamp_atom = None, workarea_atom = None,
         current_desktop_atom = None;

    Result<void> connect(const char* display_name) {
        client = TRY(XClient::open(display_name, XClient::HiddenWindow::yes));
        dpy = client.display();
        stamp_window = client.window();
        root = DefaultRootWindow(dpy);
        // The buffer starts zeroed and gethostname is told one byte less than its size, so the
        // name is terminated even when it was cut.
        char name[HOST_NAME_MAX + 1] = {};
        if (gethostname(name, sizeof name - 1) == 0) host_name = name;
        int xres_event = 0, xres_error = 0, xres_major = 0, xres_minor = 0;
        // Asking for a client's pid came with XRes 1.2: versions 1.2 and 2.0 pass, 1.1 does not,
        // and client_pid() then answers 0 for every window.
        has_xres = XResQueryExtension(dpy, &xres_event, &xres_error) &&
                   XResQueryVersion(dpy, &xres_major, &xres_minor) &&
                   (xres_major > 1 || (xres_major == 1 && xres_minor >= 2));
        // False makes the server create a name it doesn't know yet, so each atom is usable even if
        // no window manager has set such a property so far.
        auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
        active_atom = atom("_NET_ACTIVE_WINDOW");
        pid_atom = atom("_NET_WM_PID");
        stacking_atom = atom("_NET_CLIENT_LIST_STACKING");
        client_list_atom = atom("_NET_CLIENT_LIST");
        state_atom = atom("_NET_WM_STATE");
        skip_taskbar_atom = atom("_NET_WM_STATE_SKIP_TASKBAR");
        hidden_atom = atom("_NET_WM_STATE_HIDDEN");
        wm_state_atom = atom("WM_STATE");
        name_atom = atom("_NET_WM_NAME");
        utf8_atom = atom("UTF8_STRING");
        stamp_atom = atom("VORNASK_TIMESTAMP");
        workarea_atom = atom("_NET_WORKAREA");
        current_desktop_atom = atom("_NET_CURRENT_DESKTOP");
        if (take_x_error(dpy)) return fail("X 显示服务拒绝了窗口查询");
        return {};
    }

    // The property's 32-bit items; empty when it is missing or the window
    // is gone.
    std::vector<long> longs(Window window, Atom property, Atom type) {
        std::vector<long> items;
        if (client.lost()) return items;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length of 4096 counts 32-bit units, so a longer list is cut there. Xlib hands format
        // 32 over as an array of long, 8 bytes each on 64-bit Linux, hence the cast; data of
        // another format would be misread and is left out. A property of another type than asked
        // for brings no items.
        if (XGetWindowProperty(dpy, window, property, 0, 4096, False, type, &actual, &format,
                               &count, &after, &data) == Success &&
            data && format == 32)
            items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        take_x_error(dpy);
        return items;
    }

    // 0 stands both for no active window and for a property that could not be read.
    std::uint64_t active() {
        auto items = longs(root, active_atom, XA_WINDOW);
        return items.empty() ? 0 : static_cast<std::uint64_t>(items[0]);
    }

    std::uint32_t pid_of(Window window) {
        WindowPidClues clues;
        clues.server_pid = client_pid(window);
        // The window's own claims are fetched only when the server named no process, which saves
        // the extra requests and the look into /proc for the others.
        if (clues.server_pid == 0) {
            auto items = longs(window, pid_atom, XA_CARDINAL);
            // A published 0xFFFFFFFF arrives as -1 and is dropped here, as is 0; only a number
            // that fits a pid_t gets as far as the /proc lookup.
            if (!items.empty() && items[0] > 0 && items[0] <= INT_MAX)
                clues.published_pid = static_cast<std::uint32_t>(items[0]);
            if (clues.published_pid != 0) {
                clues.client_machine = client_machine(window);
                clues.host_name = host_name;
                // The lookup has three answers; "cannot tell" counts as not shared, so such a pid
                // is not believed.
                clues.published_process_shares_our_root =
                    process_shares_our_root(clues.published_pid) == true;
            }
        }
        // The server answers for a window id by the client slot the id
        // names, and gives a closed client's slot to the next program that
        // connects. A window already gone (one the window manager still
        // names active a moment after its program quit) would be put down to
        // that newcomer; asked after the answer, its existence vouches that
        // the answer was about the window itself.
        if (!exists(window)) return 0;
        return choose_window_pid(clues);
    }

    // The process of the local client that made the window, as the server
    // recorded it when the client connected; 0 for a client over TCP.
    std::uint32_t client_pid(Window window) {
        if (!has_xres) return 0;
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        std::uint32_t pid = 0;
        if (XResQueryClientIds(dpy, 1, &spec, &count, &values) == Success) {
            // XResGetClientPid gives -1 for an entry that holds no pid, so the loop goes on to the
            // first positive one.
            for (long i = 0; i < count && pid == 0; ++i) {
                pid_t found = XResGetClientPid(&values[i]);
                if (found > 0) pid = static_cast<std::uint32_t>(found);
            }
            XResClientIdsDestroy(count, values);
        }
        take_x_error(dpy);
        return pid;
    }

    std::string client_machine(Window window) {
        std::string name;
        XTextProperty property{};
        if (XGetWMClientMachine(dpy, window, &property) && property.value && property.format == 8)
            name.assign(reinterpret_cast<char*>(property.value), property.nitems);
        if (property.value) XFree(property.value);
        take_x_error(dpy);
        return name;
    }

    bool has_state(Window window, Atom state) {
        auto states = longs(window, state_atom, XA_ATOM);
        return std::find(states.begin(), states.end(), static_cast<long>(state)) != states.end();
    }

    // Either sign is enough: the ICCCM state, whose property has its own name as its type, or the
    // EWMH hidden flag.
    bool minimised(Window window) {
        auto wm_state = longs(window, wm_state_atom, wm_state_atom);
        return (!wm_state.empty() && wm_state[0] == IconicState) || has_state(window, hidden_atom);
    }

    // XGetWindowAttributes waits for the server's reply, so the answer reflects the window after
    // all earlier requests on this connection; pid_of() relies on that order.
    bool exists(Window window) {
        XWindowAttributes attributes;
        Status status = XGetWindowAttributes(dpy, window, &attributes);
        take_x_error(dpy);
        return status != 0;
    }

    // Appending zero bytes leaves the property as it was but still makes the server send a
    // PropertyNotify carrying its current time. Events for other properties of the window are
    // skipped. The call blocks until the event comes.
    Time server_time() {
        XChangeProperty(dpy, stamp_window, stamp_atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        for (;;) {
            XWindowEvent(dpy, stamp_window, PropertyChangeMask, &event);
            if (event.xproperty.atom == stamp_atom) return event.xproperty.time;
        }
    }

    std::string title(Window window) {
        std::string text;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, window, name_atom, 0, 4096, False, utf8_atom, &actual, &format,
                               &count, &after, &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        // Without a UTF-8 _NET_WM_NAME the older WM_NAME is taken and converted from whatever
        // encoding it states.
        if (text.empty()) {
            XTextProperty property{};
            if (XGetWMName(dpy, window, &property) && property.value) {
                char** list = nullptr;
                int items = 0;
                // A positive result counts characters that could not be converted; the text is
                // still usable, so only negative values, the errors, are turned down.
                if (Xutf8TextPropertyToTextList(dpy, &property, &list, &items) >= Success && list &&
                    items > 0)
                    text = list[0];
                if (list) XFreeStringList(list);
                XFree(property.value);
            }
        }
        take_x_error(dpy);
        return text;
    }
};

X11Windows::X11Windows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which only this file
// has.
X11Windows::~X11Windows() = default;

Result<std::unique_ptr<X11Windows>> X11Windows::open(const char* display_name) {
    auto impl = std::make_unique<Impl>();
    TRY(impl->connect(display_name));
    return std::unique_ptr<X11Windows>(new X11Windows(std::move(impl)));
}

std::uint64_t X11Windows::active_window() {
    std::lock_guard lock(impl_->mutex);
    return impl_->active();
}

std::uint32_t X11Windows::window_pid(std::uint64_t window) {
    std::lock_guard lock(impl_->mutex);
    if (window == 0) return 0;
    return impl_->pid_of(static_cast<Window>(window));
}

// Gives the class part of WM_CLASS, not the instance name. Xlib allocates both strings, so both
// are freed though one is used.
std::string X11Windows::window_class(std::uint64_t window) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (window == 0 || d.client.lost()) return {};
    std::string name;
    XClassHint hint{};
    if (XGetClassHint(d.dpy, static_cast<Window>(window), &hint)) {
        if (hint.res_class) name = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    take_x_error(d.dpy);
    return name;
}

// True only once the window manager reports the window as active; sending the request alone proves
// nothing, since the manager may ignore it. A window that is already active succeeds at once
// without a request.
bool X11Windows::focus(std::uint64_t id, std::chrono::milliseconds wait) {
    Impl& d = *impl_;
    auto window = static_cast<Window>(id);
    // The lock is taken for each batch of requests only: other threads (the
    // HUD's placement, the window list) ask in between while we wait.
    {
        std::lock_guard lock(d.mutex);
        if (window == None || d.client.lost() || !d.exists(window)) return false;
        if (d.active() == id) return true;
        if (d.minimised(window)) XMapWindow(d.dpy, window);  // ICCCM: mapping de-iconifies
        // EWMH has the request sent to the root window with the two substructure masks, which is
        // how the window manager receives it; the window to activate is named inside the message.
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = d.active_atom;
        message.xclient.format = 32;
        message.xclient.data.l[0] = kSourceUserAction;
        // The time comes from the server, because window managers compare it with the times of
        // user input, which are on the server's clock too.
        message.xclient.data.l[1] = static_cast<long>(d.server_time());
        message.xclient.data.l[2] = static_cast<long>(d.active());
        XSendEvent(d.dpy, d.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        // Pushes the request out before the lock is released and the waiting starts.
        XFlush(d.dpy);
    }
    auto deadline = SteadyClock::now() + wait;
    for (;;) {
        {
            std::lock_guard lock(d.mutex);
            // Activity is checked before the deadline, so even a wait of 0 gets one look, and a
            // change during the last pause still counts. With a wait of 12 ms the looks come at
            // about 0, 5, 10 and 15 ms. A window that closes meanwhile ends the wait early.
            if (d.active() == id) return true;
            if (d.client.lost() || !d.exists(window)) return false;
        }
        if (SteadyClock::now() >= deadline) return false;
        std::this_thread::sleep_for(kFocusPoll);
    }
}

namespace {

// Rectangles that only touch share no area and give the empty rectangle.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
    int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// The squared distance from a point to the nearest pixel of the rectangle, 0 inside. The right and
// bottom edges are exclusive: for a monitor at 0 that is 1920 wide, x = 1919 gives 0 and x = 1920
// gives 1. Squares are summed as long long so that far-off coordinates don't overflow the sum.
long long distance_to(const ScreenRect& r, int x, int y) {
    long long dx = x < r.x ? r.x - x : x >= r.x + r.width ? x - (r.x + r.width - 1) : 0;
    long long dy = y < r.y ? r.y - y : y >= r.y + r.height ? y - (r.y + r.height - 1) : 0;
    return dx * dx + dy * dy;
}

}  // namespace

std::optional<ScreenRect> X11Windows::focused_work_area() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.client.lost()) return std::nullopt;
    std::vector<ScreenRect> monitors;
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(d.dpy, d.root, True, &count)) {
        for (int i = 0; i < count; ++i)
            monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
        XRRFreeMonitors(info);
    }
    take_x_error(d.dpy);
    // With no monitor list, the whole X screen serves as one monitor, so front() below has
    // something to return.
    if (monitors.empty()) {
        Screen* screen = DefaultScreenOfDisplay(d.dpy);
        monitors.push_back({0, 0, WidthOfScreen(screen), HeightOfScreen(screen)});
    }
    // The first monitor remains the choice when no window is active or the active one vanishes
    // before it is measured.
    ScreenRect chosen = monitors.front();
    if (auto active = static_cast<Window>(d.active()); active != None) {
        XWindowAttributes attributes;
        Window child = None;
        int x = 0, y = 0;
        // A window's own x and y are relative to its parent, often the window manager's frame, so
        // its centre is translated to root coordinates, the ones the monitors use.
        if (XGetWindowAttributes(d.dpy, active, &attributes) &&
            XTranslateCoordinates(d.dpy, active, d.root, attributes.width / 2, attributes.height / 2,
                                  &x, &y, &child)) {
            long long best = -1;
            for (const auto& m : monitors) {
                long long distance = distance_to(m, x, y);
                // -1 means nothing measured yet. On a tie the earlier monitor stays; a centre
                // outside all monitors goes to the nearest.
                if (best < 0 || distance < best) {
                    best = distance;
                    chosen = m;
                }
            }
        }
        take_x_error(d.dpy);
    }
    // The desktop's work area spans every monitor; its part on this one is
    // what panels leave free there.
    auto desktop = d.longs(d.root, d.current_desktop_atom, XA_CARDINAL);
    auto areas = d.longs(d.root, d.workarea_atom, XA_CARDINAL);
    // Any client may write these: a number past the list (0xFFFFFFFF, which
    // Xlib hands over as -1) names no area.
    std::size_t index = desktop.empty() ? 0 : static_cast<std::uint32_t>(desktop[0]);
    // Each desktop has four numbers: x, y, width and height. With 8 of them there are two areas:
    // desktop 1 reads items 4 to 7, while desktop 2 is past the end and leaves the whole monitor
    // as the answer.
    if (index < areas.size() / 4) {
        ScreenRect work{static_cast<int>(areas[4 * index]), static_cast<int>(areas[4 * index + 1]),
                        static_cast<int>(areas[4 * index + 2]), static_cast<int>(areas[4 * index + 3])};
        // A monitor at 1920,0 of 1920x1080 and a work area at 0,32 of 3840x1048 give 1920,32 of
        // 1920x1048: the panel's 32 rows are left out. No overlap gives width 0, and the whole
        // monitor is returned.
        ScreenRect part = intersect(chosen, work);
        if (part.width > 0) return part;
    }
    return chosen;
}

std::vector<DesktopWindow> X11Windows::top_level_windows() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    std::vector<DesktopWindow> windows;
    auto stacking = d.longs(d.root, d.stacking_atom, XA_WINDOW);
    // The plain client list is in order of first mapping, so read backwards it gives the newest
    // window first instead of the topmost.
    if (stacking.empty()) stacking = d.longs(d.root, d.client_list_atom, XA_WINDOW);
    // The stacking list runs bottom to top.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        auto window = static_cast<Window>(*it);
        DesktopWindow entry;
        entry.id = static_cast<std::uint64_t>(window);
        Window owner = None;
        entry.owned = XGetTransientForHint(d.dpy, window, &owner) && owner != None;
        entry.tool_window = d.has_state(window, d.skip_taskbar_atom);
        auto wm_state = d.longs(window, d.wm_state_atom, d.wm_state_atom);
        // Only a withdrawn window counts as not visible: a minimised one stays visible here, and
        // so does one without WM_STATE.
        entry.visible = wm_state.empty() || wm_state[0] != WithdrawnState;
        entry.pid = d.pid_of(window);
        entry.title = d.title(window);
        windows.push_back(std::move(entry));
    }
    take_x_error(d.dpy);
    return windows;
}

}  // namespace vornask
