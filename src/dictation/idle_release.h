#pragma once
// When the pages' web process is asked to give back what its engine keeps
// lazily: garbage it has not collected and caches it fills, which otherwise
// stay until the process nears its memory-pressure thresholds, tens of
// megabytes above what the pages need. The ask costs the web process some
// milliseconds of work that a HUD appearing meanwhile would wait for, so it
// is made only once the HUD has been down a while: not while a recording
// runs or a result is shown, and not in the short gap between two
// dictations in a row. One ask per quiet spell; nothing piles up while
// nothing is shown.
#include <chrono>
#include <optional>

#include "dictation/clock.h"

namespace vornask {

inline constexpr std::chrono::milliseconds kQuietBeforeRelease{10'000};

enum class IdleReleaseAction { none, release };

class IdleRelease {
public:
    explicit IdleRelease(std::chrono::milliseconds quiet_for = kQuietBeforeRelease) : quiet_for_(quiet_for) {}

    // The HUD came up: whatever was due is off until it goes down again.
    void busy();
    // The HUD went down at `now`. Returns when to call check(), or nothing
    // when no release can follow (it was not up since the last release).
    std::optional<DictationInstant> quiet(DictationInstant now);
    // A look at `now`: release once the HUD has been down `quiet_for`.
    IdleReleaseAction check(DictationInstant now);

private:
    // Start-up counts as released: the pages have done nothing yet.
    enum class State { busy, quiet, released };
    const std::chrono::milliseconds quiet_for_;
    State state_ = State::released;
    DictationInstant quiet_since_{};
};

}  // namespace vornask
