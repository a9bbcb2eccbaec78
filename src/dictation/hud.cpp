/*
 * Puts dictation states on the HUD page and its window, and takes them down on a timer. Each
 * showing or hiding raises a generation counter under the HUD lock, and a timer acts only if the
 * generation it was given is still current. Hiding also starts the wait after which the pages'
 * memory is given back, which a new showing calls off.
 */
#include "dictation/hud.h"

#include <nlohmann/json.hpp>

#include "core/json_text.h"

namespace vornask {

// At 144 dpi a 560 by 150 window becomes 840 by 225 with a margin of 36, so on a 1920 by 1080 work
// area at the origin it sits at (540, 819).
PixelRect bottom_centre_placement(const MonitorWorkArea& area, int width, int height) {
    const long long dpi = area.dpi;
    const int w = static_cast<int>(width * dpi / 96);
    const int h = static_cast<int>(height * dpi / 96);
    const int margin = static_cast<int>(24 * dpi / 96);
    const PixelRect& work = area.work;
    return {work.x + (work.width - w) / 2, work.y + work.height - h - margin, w, h};
}

Hud::Hud(EventSink& events, HudPlatform& platform, Timers& timers, Clock& clock)
    : events_(events), platform_(platform), timers_(timers), clock_(clock) {}

std::uint64_t Hud::Guard::show(HudState state) {
    hud_->current_ = state;
    return hud_->put_up(std::move(state));
}

std::uint64_t Hud::put_up(HudState state) {
    // Raised even when the window is already up, so that timers of the state being replaced no
    // longer match.
    ++generation_;
    {
        std::lock_guard scene(scene_mutex_);
        state.scene = scene_;
    }
    // A HUD page that misses a state gets the next one; nothing waits on it.
    (void)events_.emit_to("hud", PageEvent::hud_state, hud_state_json(state));
    // Later states only redraw the page; the window stays where it was first placed until it is
    // hidden.
    if (!visible_) {
        visible_ = true;
        {
            std::lock_guard idle(idle_mutex_);
            idle_.busy();
        }
        place_window(PopupWindow::hud, kHudWidth, kHudHeight);
    }
    return generation_;
}

void Hud::Guard::hide() {
    Hud& hud = *hud_;
    ++hud.generation_;
    hud.current_.reset();
    hud.platform_.hide_window(PopupWindow::hud);
    if (hud.visible_) {
        hud.visible_ = false;
        // The window is hidden either way; the page only resets its drawing.
        (void)hud.events_.emit_to("hud", PageEvent::hud_hidden, "null");
        const DictationInstant now = hud.clock_.now();
        std::optional<DictationInstant> look;
        {
            std::lock_guard idle(hud.idle_mutex_);
            look = hud.idle_.quiet(now);
        }
        // Rounded up: a look that came early would find the spell too short, and nothing would ask
        // again before the next hiding.
        if (look)
            hud.timers_.run_after(std::chrono::ceil<std::chrono::milliseconds>(*look - now),
                                  [&hud] { hud.check_idle(); });
    }
}

void Hud::check_idle() {
    IdleReleaseAction action;
    {
        std::lock_guard idle(idle_mutex_);
        action = idle_.check(clock_.now());
    }
    if (action == IdleReleaseAction::release) platform_.release_page_memory();
}

void Hud::show_for(HudState state, std::chrono::milliseconds duration) {
    // The temporary guard ends with this statement, so the lock is free when the timer, whose
    // callback takes it, is started.
    std::uint64_t shown = lock().show(std::move(state));
    hide_after(shown, duration);
}

void Hud::show_aside(std::string detail, HudState alone, std::chrono::milliseconds duration) {
    // What comes back once the word is said; none: the HUD goes.
    std::optional<HudState> back;
    std::uint64_t shown = 0;
    {
        Guard guard = lock();
        if (current_ && current_->phase == HudPhase::working) {
            back = *current_;
            HudState aside = *current_;
            aside.detail = std::move(detail);
            // Goes past Guard::show so that current_ keeps the state without the aside. If the
            // aside is generation 6 and a second one 7, the second also saves the original; the
            // timer for 6 does nothing and the one for 7 brings the original back.
            shown = put_up(std::move(aside));
        } else {
            shown = guard.show(std::move(alone));
        }
    }
    timers_.run_after(duration, [this, shown, back = std::move(back)] {
        Guard guard = lock();
        if (guard.generation() != shown) return;
        if (back) guard.show(*back);
        else guard.hide();
    });
}

void Hud::hide_after(std::uint64_t shown, std::chrono::milliseconds duration) {
    timers_.run_after(duration, [this, shown] {
        Guard guard = lock();
        if (guard.generation() == shown) guard.hide();
    });
}

void Hud::set_scene(std::string scene) {
    std::lock_guard lock(scene_mutex_);
    // Reaches the page with the next state shown; the one already up is not sent again.
    scene_ = std::move(scene);
}

void Hud::place_window(PopupWindow window, int width, int height) {
    auto area = platform_.focused_monitor();
    if (!area) return;
    platform_.show_window_at(window, bottom_centre_placement(*area, width, height));
}

Result<void> Hud::emit_transcript(const std::string& text) {
    return events_.emit_all(PageEvent::hud_transcript, compact_json(nlohmann::json(text)));
}

}  // namespace vornask
