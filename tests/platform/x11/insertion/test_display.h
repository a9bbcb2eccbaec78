#pragma once
// Connects a test's own X client, trying for a while: a busy server now and
// then refuses a new connection. A server that never accepts ends the test.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vornask {

inline Display* open_test_display() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (Display* dpy = XOpenDisplay(nullptr)) return dpy;
        if (std::chrono::steady_clock::now() >= give_up) {
            std::fprintf(stderr, "the X server never accepted the test's connection\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace vornask
