/*
 * Puts one run's messages on the HUD, testing the cancel flag and changing the display under the
 * same lock.
 */
#include "dictation/processing_hud.h"

namespace vornask {

namespace {
constexpr std::chrono::milliseconds kErrorTime{3000};
}

void RunHud::show(HudState state) {
    Hud::Guard guard = hud_.lock();
    if (!cancel_.load()) guard.show(std::move(state));
}

void RunHud::hide() {
    Hud::Guard guard = hud_.lock();
    if (!cancel_.load()) guard.hide();
}

void RunHud::show_for(HudState state, std::chrono::milliseconds duration) {
    std::uint64_t shown = 0;
    {
        Hud::Guard guard = hud_.lock();
        if (cancel_.load()) return;
        shown = guard.show(std::move(state));
    }
    // Called after the guard's scope has closed; the number from show() ties the hiding to this
    // message.
    hud_.hide_after(shown, duration);
}

void RunHud::error(const Settings& settings, RecordingMode mode, std::string message) {
    // Tested here too, because the cue plays before show_for makes its own test.
    if (cancel_.load()) return;
    if (settings.general.sounds) play_cue(cues_, Cue::error);
    show_for(make_hud_state(HudPhase::error, mode, "", std::move(message)), kErrorTime);
}

}  // namespace vornask
