/*
 * Tracks one quiet spell at a time, from busy through quiet to released.
 */
#include "dictation/idle_release.h"

namespace vornask {

void IdleRelease::busy() { state_ = State::busy; }

std::optional<DictationInstant> IdleRelease::quiet(DictationInstant now) {
    if (state_ != State::busy) return std::nullopt;
    state_ = State::quiet;
    quiet_since_ = now;
    return now + quiet_for_;
}

IdleReleaseAction IdleRelease::check(DictationInstant now) {
    // Down at 0 s, up at 4 s and down again at 6 s: the first spell's look at 10 s finds only 4 s
    // of quiet and does nothing.
    if (state_ != State::quiet || now - quiet_since_ < quiet_for_) return IdleReleaseAction::none;
    state_ = State::released;
    return IdleReleaseAction::release;
}

}  // namespace vornask
