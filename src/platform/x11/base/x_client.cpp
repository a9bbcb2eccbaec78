/*
 * Keeps an X connection, its loss flag and an optional hidden window together as one movable unit.
 * Opening sets them up in the order flag, connection, window; close takes down the window and then
 * the connection, for the destructor and move assignment alike. The flag lives on the heap, so the
 * address registered with Xlib stays valid when the client is moved.
 */
#include "platform/x11/base/x_client.h"

#include <utility>

namespace vornask {

namespace {

::Window create_hidden_window(Display* dpy) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    return XCreateWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attributes);
}

}  // namespace

Result<XClient> XClient::open(const char* display_name, HiddenWindow hidden_window) {
    XClient client;
    client.lost_ = std::make_unique<std::atomic<bool>>(false);
    client.display_ = TRY(open_x_display(display_name));
    Display* dpy = client.display_.get();
    flag_connection_loss(dpy, *client.lost_);
    if (hidden_window == HiddenWindow::yes) client.window_ = create_hidden_window(dpy);
    return client;
}

XClient::XClient(XClient&& other) noexcept
    : lost_(std::move(other.lost_)),
      display_(std::move(other.display_)),
      window_(std::exchange(other.window_, None)) {}

XClient& XClient::operator=(XClient&& other) noexcept {
    if (this != &other) {
        // The old connection must be closed before lost_ is replaced, because its exit handler
        // still points at the old flag.
        close();
        lost_ = std::move(other.lost_);
        display_ = std::move(other.display_);
        window_ = std::exchange(other.window_, None);
    }
    return *this;
}

XClient::~XClient() { close(); }

void XClient::renew_window() {
    if (!display_ || window_ == None || lost()) return;
    XDestroyWindow(display_.get(), window_);
    window_ = create_hidden_window(display_.get());
}

void XClient::close() {
    // A lost connection takes no more requests; the server has dropped the
    // window with it.
    if (display_ && window_ != None && !lost()) XDestroyWindow(display_.get(), window_);
    // With both members cleared, a second close, or the destructor after one, does nothing.
    window_ = None;
    display_.reset();
}

}  // namespace vornask
