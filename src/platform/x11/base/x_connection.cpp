#include "platform/x11/base/x_connection.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace vornask {

namespace {

constexpr int kConnectAttempts = 10;
constexpr auto kConnectPause = std::chrono::milliseconds(100);

struct ErrorTrap {
    std::mutex mutex;
    std::map<Display*, int> last_error;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previous_io = nullptr;
};

ErrorTrap& error_trap() {
    static auto* trap = new ErrorTrap();
    return *trap;
}

int on_x_error(Display* display, XErrorEvent* error) {
    auto& trap = error_trap();
    {
        std::lock_guard lock(trap.mutex);
        auto it = trap.last_error.find(display);
        if (it != trap.last_error.end()) {
            it->second = error->error_code;
            return 0;
        }
    }
    return trap.previous ? trap.previous(display, error) : 0;
}

// A lost connection of our own ends only its user (the connection's exit
// handler, where one is set, takes over); for any other the previous
// handler, which usually ends the program, still decides.
int on_x_io_error(Display* display) {
    auto& trap = error_trap();
    {
        std::lock_guard lock(trap.mutex);
        if (trap.last_error.count(display)) return 0;
    }
    return trap.previous_io ? trap.previous_io(display) : 0;
}

}  // namespace

void trap_x_errors_of(Display* display) {
    static std::once_flag once;
    std::call_once(once, [] {
        error_trap().previous = XSetErrorHandler(on_x_error);
        error_trap().previous_io = XSetIOErrorHandler(on_x_io_error);
    });
    std::lock_guard lock(error_trap().mutex);
    error_trap().last_error[display] = 0;
}

void forget_x_errors_of(Display* display) {
    std::lock_guard lock(error_trap().mutex);
    error_trap().last_error.erase(display);
}

int take_x_error(Display* display) {
    XSync(display, False);
    return take_received_x_error(display);
}

int take_received_x_error(Display* display) {
    XPending(display);  // reads what has come in, errors among it
    std::lock_guard lock(error_trap().mutex);
    int code = error_trap().last_error[display];
    error_trap().last_error[display] = 0;
    return code;
}

void XDisplayCloser::operator()(Display* display) const {
    // Errors still on their way (a request about a window another client
    // has destroyed since) arrive while the handler still knows us.
    XSync(display, False);
    forget_x_errors_of(display);
    XCloseDisplay(display);
}

void flag_connection_loss(Display* display, std::atomic<bool>& lost) {
    XSetIOErrorExitHandler(
        display, [](Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &lost);
}

Result<XDisplayHandle> open_x_display(const char* display_name) {
    XDisplayHandle display;
    for (int attempt = 0; attempt < kConnectAttempts && !display; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
        display.reset(XOpenDisplay(display_name));
    }
    if (!display) return fail("连接不上 X 显示服务");
    trap_x_errors_of(display.get());
    return display;
}

}  // namespace vornask
