#pragma once
// The HUD as one processing run drives it: once the run's cancel flag is set
// nothing it shows, hides or plays reaches the user. The flag is tested under
// the HUD lock, and the controller sets it before it takes that lock to show
// its cancel notice, so that notice is never replaced by this run.
#include <atomic>
#include <chrono>
#include <string>

#include "dictation/cues.h"
#include "dictation/hud.h"
#include "settings/settings.h"

namespace vornask {

class RunHud {
public:
    RunHud(Hud& hud, CuePlayer& cues, const std::atomic<bool>& cancel)
        : hud_(hud), cues_(cues), cancel_(cancel) {}

    void show(HudState state);
    void hide();
    // Shows and hides after `duration` unless something newer came meanwhile.
    void show_for(HudState state, std::chrono::milliseconds duration);
    // The error cue (when sounds are on) and the message for 3 s.
    void error(const Settings& settings, RecordingMode mode, std::string message);

private:
    Hud& hud_;
    CuePlayer& cues_;
    const std::atomic<bool>& cancel_;
};

}  // namespace vornask
