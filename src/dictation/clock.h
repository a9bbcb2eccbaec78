#pragma once
// Time as the dictation pipeline sees it. The waits of insertion run on the
// caller's thread through `Clock::sleep_for`; delayed work (hiding the HUD)
// goes through `Timers`. Tests give both a scripted clock that never sleeps.
#include <chrono>

#include "core/timers.h"

namespace vornask {

using DictationClock = std::chrono::steady_clock;
using DictationInstant = DictationClock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual DictationInstant now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The system's steady clock; sleeps really sleep.
Clock& system_clock();

}  // namespace vornask
