#pragma once
// The dictation pipeline's shared parts, built once by start-up over the
// desktop's facilities: the HUD and the insertion with its review slot.
#include "core/event_sink.h"
#include "dictation/clock.h"
#include "dictation/desktop_services.h"
#include "dictation/hud.h"
#include "dictation/insertion.h"
#include "dictation/window_list.h"

namespace vornask {

class Dictation {
public:
    Dictation(DesktopServices desktop, EventSink& events, Clock& clock, Timers& timers)
        : desktop_(desktop),
          hud_(events, desktop.hud, timers),
          insertion_(desktop.insertion, clock, hud_, desktop.cues) {}
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    const DesktopServices& desktop() const { return desktop_; }
    Hud& hud() { return hud_; }
    Insertion& insertion() { return insertion_; }

private:
    DesktopServices desktop_;
    Hud hud_;
    Insertion insertion_;
};

}  // namespace vornask
