#pragma once
// One back end's own connection to the X server: the connection (its
// errors recorded, as x_connection.h describes), whether it has been lost,
// and, for the back ends that need one, a hidden window of their own on
// which the server reports property changes (selection answers, server
// timestamps). The window is destroyed before the connection is closed.
#include <X11/Xlib.h>

#include <atomic>
#include <memory>

#include "core/result.h"
#include "platform/x11/base/x_connection.h"

namespace vornask {

class XClient {
public:
    enum class HiddenWindow : bool { no, yes };

    // Connects to `display_name` (nullptr: $DISPLAY). A lost connection
    // makes `lost()` true instead of ending the process, as Xlib would.
    static Result<XClient> open(const char* display_name, HiddenWindow hidden_window);

    XClient() = default;
    XClient(XClient&& other) noexcept;
    XClient& operator=(XClient&& other) noexcept;
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    Display* display() const { return display_.get(); }
    // The hidden window; None when none was asked for.
    ::Window window() const { return window_; }
    bool lost() const { return lost_ && lost_->load(); }

    // Replaces the hidden window with a new one, so that whatever other
    // clients still send the old one (the rest of an answer given up
    // halfway) goes nowhere.
    void renew_window();

    // Destroys the window and closes the connection now.
    void close();

private:
    // Declared first so that it outlives the connection: closing a lost
    // connection still reports the loss.
    std::unique_ptr<std::atomic<bool>> lost_;
    XDisplayHandle display_;
    ::Window window_ = None;
};

}  // namespace vornask
