/*
 * Supplies the clock used outside tests: one shared instance whose sleeps block the calling
 * thread, and return at once for zero or negative durations.
 */
#include "dictation/clock.h"

#include <thread>

namespace vornask {

namespace {

class MonotonicClock final : public Clock {
public:
    DictationInstant now() override { return DictationClock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override {
        if (duration.count() > 0) std::this_thread::sleep_for(duration);
    }
};

}  // namespace

Clock& system_clock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace vornask
