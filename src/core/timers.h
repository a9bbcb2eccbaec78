#pragma once
// Delayed work. The program runs all of it on one timer thread
// (TimerThread), so that no part starts a sleeping thread of its own; work
// that must touch a window goes on from there through the UI thread's door
// (UiThread::post_after). Tests hand in timers they turn themselves.
#include <chrono>
#include <functional>

namespace vornask {

class Timers {
public:
    virtual ~Timers() = default;
    // Runs `work` once, about `delay` from now, on a thread that holds no
    // lock of the caller's.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace vornask
