#pragma once
// The steady clock's pace from an epoch an hour on: the context's clock that
// a controller thread is given in tests. A wait or a stamp that read the
// steady clock instead would be an hour off, and the thread would sleep
// through its timers.
#include <chrono>

#include "dictation/clock.h"

namespace vornask {

class ClockAnHourAhead final : public Clock {
public:
    DictationInstant now() override { return DictationClock::now() + std::chrono::hours(1); }
    void sleep_for(std::chrono::milliseconds duration) override { system_clock().sleep_for(duration); }
};

}  // namespace vornask
