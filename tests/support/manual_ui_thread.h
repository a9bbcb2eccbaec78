#pragma once
// A UI thread the test turns by hand: posted work waits until run_posted().
// Nothing runs on its own.
#include <deque>
#include <functional>
#include <mutex>

#include "core/ui_thread.h"

namespace vornask {

class ManualUiThread final : public UiThread {
public:
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }

    // Runs what was posted, in order, including work posted meanwhile.
    void run_posted() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty()) return;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace vornask
