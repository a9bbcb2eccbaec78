#pragma once
// The HUD as the core drives it: which state it shows, whether it is up, and
// a generation counter so that a timed hide never hides a newer state.
//
// Lock order: the HUD lock before the scene lock. Callers that must test a
// cancel flag and show atomically take `lock()` and call through the guard.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "dictation/clock.h"
#include "dictation/hud_platform.h"
#include "dictation/hud_state.h"
#include "dictation/idle_release.h"

namespace vornask {

// Where a window of `width` by `height` logical pixels sits on `area`: centred
// at the bottom of the work area, 24 logical pixels above its edge, scaled by
// the monitor's density (integer arithmetic, truncating).
PixelRect bottom_centre_placement(const MonitorWorkArea& area, int width, int height);

inline constexpr int kHudWidth = 560;
inline constexpr int kHudHeight = 150;
inline constexpr int kReviewWidth = 640;
inline constexpr int kReviewHeight = 330;

class Hud {
public:
    // `clock` times how long the HUD has been down (idle_release.h).
    Hud(EventSink& events, HudPlatform& platform, Timers& timers, Clock& clock = system_clock());
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // The HUD lock held; show and hide only through it.
    class Guard {
    public:
        // Shows `state` (its scene replaced by the current one) and returns
        // the new generation. The window is placed only when it was hidden.
        std::uint64_t show(HudState state);
        // Hides the window; the page hears "hud-hidden" once per hiding. The
        // pages' memory is given back once it has stayed hidden a while.
        void hide();
        std::uint64_t generation() const { return hud_->generation_; }

    private:
        friend class Hud;
        Guard(Hud& hud) : hud_(&hud), lock_(hud.mutex_) {}
        Hud* hud_;
        std::unique_lock<std::mutex> lock_;
    };

    Guard lock() { return Guard(*this); }

    // Shows now and hides after `duration` unless something newer was shown
    // or hidden meanwhile.
    void show_for(HudState state, std::chrono::milliseconds duration);
    // A word that must not cost the user what a run in progress shows: with a
    // "working" state up, `detail` replaces its detail, its phase and text
    // stay, and after `duration` it comes back as it was; otherwise `alone`
    // is shown and hidden after `duration`. Either way, unless something
    // newer was shown or hidden meanwhile.
    void show_aside(std::string detail, HudState alone, std::chrono::milliseconds duration);
    // Starts the timed hide of generation `shown`; for callers that showed
    // under their own guard.
    void hide_after(std::uint64_t shown, std::chrono::milliseconds duration);

    // The rule name of the running recording, copied into every state shown.
    void set_scene(std::string scene);

    // Places and shows a popup window at the bottom centre of the focused
    // window's monitor; does nothing when that monitor cannot be found.
    void place_window(PopupWindow window, int width, int height);

    // Hides a popup window without touching the HUD's state.
    void hide_window(PopupWindow window) { platform_.hide_window(window); }

    // "hud-transcript" with the running text, to every window.
    Result<void> emit_transcript(const std::string& text);

private:
    // The timer's look at the quiet spell that began when the HUD went down.
    void check_idle();
    // Puts `state` on screen; the HUD lock held.
    std::uint64_t put_up(HudState state);

    EventSink& events_;
    HudPlatform& platform_;
    Timers& timers_;
    Clock& clock_;

    std::mutex mutex_;
    std::uint64_t generation_ = 0;  // guarded by mutex_
    bool visible_ = false;          // guarded by mutex_
    // The state last shown, without any word said aside over it; none once
    // hidden.
    std::optional<HudState> current_;  // guarded by mutex_

    // Taken after the HUD lock, or alone by the timer's look, which may run
    // on the thread that started the timer under the HUD lock.
    std::mutex idle_mutex_;
    IdleRelease idle_;  // guarded by idle_mutex_

    std::mutex scene_mutex_;
    std::string scene_;  // guarded by scene_mutex_
};

}  // namespace vornask
