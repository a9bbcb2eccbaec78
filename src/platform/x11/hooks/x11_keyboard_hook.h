#pragma once
// The system-wide keyboard and mouse hooks on an X11 display. XInput 2 raw
// events show every key and button; passive grabs on the hotkeys' trigger
// keys (and on Esc while a recording runs) and a keyboard grab during hotkey
// capture let the hook swallow what the hook engine decides to swallow; XTest
// gives the application back what was held up. No X11 type crosses this
// header.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/result.h"
#include "hotkey/hook_state.h"

namespace vornask {

class InjectedKeys;

class X11KeyboardHook {
public:
    using Clock = std::function<HookInstant()>;

    // Connects to `display_name` (nullptr: $DISPLAY) and checks for XInput
    // 2.2, XTest and XKB. `clock` replaces the monotonic clock (tests).
    // XTest keys noted in `injected` are the program's own, not the user's.
    static Result<std::unique_ptr<X11KeyboardHook>> open(HotkeyStateCell& cell,
                                                         const char* display_name = nullptr,
                                                         Clock clock = {},
                                                         InjectedKeys* injected = nullptr);
    ~X11KeyboardHook();
    X11KeyboardHook(const X11KeyboardHook&) = delete;
    X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

    // Watches and decides on the calling thread until stop() is called or
    // the connection to the X server is lost.
    void run();
    // Any thread.
    void stop();

    // How many times the loop has brought its grabs in line with the hook
    // state; wake() makes it do so at once. Lets a caller wait until a change
    // of bindings or capture has reached the X server.
    std::uint64_t grab_passes() const;
    void wake();

private:
    struct Impl;
    explicit X11KeyboardHook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Body of the "keyboard-hook" thread: runs the hooks on $DISPLAY for the
// program's hook state, stamping key changes by `clock`. Without a usable
// display it logs why and returns: the program then runs without global
// hotkeys.
void run_hotkey_hooks(HotkeyStateCell& cell, InjectedKeys& injected, X11KeyboardHook::Clock clock);

}  // namespace vornask
