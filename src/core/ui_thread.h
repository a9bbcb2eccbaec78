#pragma once
// The one door into the UI thread. Windows and pages live on that thread;
// every other thread, and the UI thread itself, hands them work through
// here, so work runs in the order it was handed in, whatever thread it came
// from. Delayed work keeps its time on the program's timers and then comes
// through this same door.
#include <chrono>
#include <functional>
#include <memory>

#include "core/timers.h"

namespace vornask {

class UiThread {
public:
    virtual ~UiThread() = default;

    // Runs `work` on the UI thread after everything handed in before it.
    // Never runs it inline, so a caller on the UI thread may hold its own
    // locks while posting. Any thread.
    virtual void post(std::function<void()> work) = 0;

    // Runs `work` on the UI thread once `delay` has passed on `timers`,
    // behind whatever was posted by then. Any thread; this UI thread must
    // outlive `timers`.
    void post_after(Timers& timers, std::chrono::milliseconds delay, std::function<void()> work) {
        timers.run_after(delay, [this, work = std::move(work)]() mutable { post(std::move(work)); });
    }

    // Like post, but skips the work when `target` (a window, a page) no
    // longer exists when the work's turn comes.
    template <typename T>
    void post_to(std::weak_ptr<T> target, std::function<void(T&)> work) {
        post([target = std::move(target), work = std::move(work)] {
            if (auto alive = target.lock()) work(*alive);
        });
    }
};

}  // namespace vornask
