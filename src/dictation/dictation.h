#pragma once
// The dictation pipeline's shared parts, built once by start-up over the
// desktop's facilities: the HUD and the insertion with its review slot.
#include <memory>

#include "core/event_sink.h"
#include "dictation/clock.h"
#include "dictation/desktop_services.h"
#include "dictation/hud.h"
#include "dictation/insertion.h"
#include "dictation/timer_thread.h"
#include "dictation/window_list.h"

namespace vornask {

class Dictation {
public:
    Dictation(DesktopServices desktop, EventSink& events, Clock& clock, Timers& timers)
        : desktop_(desktop),
          hud_(events, desktop.hud, timers),
          insertion_(desktop.insertion, clock, hud_, desktop.cues) {}
    // The running program's: the system's clock and a timer thread of its own.
    static std::unique_ptr<Dictation> create(DesktopServices desktop, EventSink& events) {
        auto timers = std::make_unique<TimerThread>();
        Timers& timers_ref = *timers;
        return std::unique_ptr<Dictation>(
            new Dictation(desktop, events, system_clock(), timers_ref, std::move(timers)));
    }
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    const DesktopServices& desktop() const { return desktop_; }
    Hud& hud() { return hud_; }
    Insertion& insertion() { return insertion_; }

private:
    Dictation(DesktopServices desktop, EventSink& events, Clock& clock, Timers& timers,
              std::unique_ptr<TimerThread> own_timers)
        : desktop_(desktop),
          hud_(events, desktop.hud, timers),
          insertion_(desktop.insertion, clock, hud_, desktop.cues),
          own_timers_(std::move(own_timers)) {}

    DesktopServices desktop_;
    Hud hud_;
    Insertion insertion_;
    // Declared last so that it stops first: no timed hide runs on a HUD that
    // is gone.
    std::unique_ptr<TimerThread> own_timers_;
};

}  // namespace vornask
