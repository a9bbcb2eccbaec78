#pragma once
// The text waiting in the review window: at most one review at a time, and
// what confirming or cancelling it does.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/foreground.h"
#include "dictation/foreground_target.h"
#include "dictation/hud.h"
#include "dictation/inserter.h"
#include "settings/settings.h"

namespace vornask {

class ReviewSlot {
public:
    ReviewSlot(Inserter& inserter, Foreground& foreground, Hud& hud, Clock& clock)
        : inserter_(inserter), foreground_(foreground), hud_(hud), clock_(clock) {}
    ReviewSlot(const ReviewSlot&) = delete;
    ReviewSlot& operator=(const ReviewSlot&) = delete;

    // A new offer replaces the one waiting and gets the next review number,
    // which is returned.
    std::uint64_t offer(PendingReview review);
    // The waiting review; with `id`, only when it is that review (a review
    // of another number stays waiting).
    std::optional<PendingReview> take(std::optional<std::uint64_t> id = std::nullopt);

    // Confirms the waiting review with the (possibly edited) text: back to
    // its window and insert there, or, when that window cannot be focused,
    // the text to the clipboard with a warning. `settings` is asked for a
    // fresh copy just before inserting. With `id`, an answer meant for
    // another review is refused and the waiting one is left alone.
    Result<void> apply(const std::function<Settings()>& settings, const std::string& text,
                       std::optional<std::uint64_t> id = std::nullopt);

    // Drops the waiting review, returns to its window and hides the review
    // window (also when nothing was waiting). With `id`, an answer meant for
    // another review is refused and neither the waiting review nor the
    // window it shows is touched.
    Result<void> cancel(std::optional<std::uint64_t> id = std::nullopt);

private:
    Inserter& inserter_;
    Foreground& foreground_;
    Hud& hud_;
    Clock& clock_;

    std::mutex mutex_;
    std::optional<PendingReview> pending_;  // guarded by mutex_
    std::uint64_t last_id_ = 0;             // guarded by mutex_
};

}  // namespace vornask
