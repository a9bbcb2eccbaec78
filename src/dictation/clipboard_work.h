#pragma once
// The clipboard and the synthetic keys are one thing on the desktop: a paste
// takes the user's clipboard and gives it back, a typing must not meet a
// chord, and a read of the selection puts its own copy there. Each of these
// takes its turn whole, waits included, so a second insertion starts only
// once the first has put the user's clipboard back. The inserter and the
// selection reader share one of these, and reach the desktop's clipboard and
// keys only through a turn.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "dictation/clock.h"
#include "dictation/insertion_platform.h"

namespace vornask {

// Clipboard contents beyond this are not saved, so not restored either.
inline constexpr std::size_t kClipboardSnapshotBudget = 64u * 1024u * 1024u;

class ClipboardWork {
public:
    ClipboardWork(InsertionPlatform& platform, Clock& clock) : platform_(platform), clock_(clock) {}
    ClipboardWork(const ClipboardWork&) = delete;
    ClipboardWork& operator=(const ClipboardWork&) = delete;

    // The clipboard and the keys, held until the turn is dropped.
    class Turn {
    public:
        InsertionPlatform& platform() { return work_->platform_; }
        Clock& clock() { return work_->clock_; }

        // Keys the user still holds would turn our chord or characters into
        // other shortcuts; after a second the work goes ahead regardless.
        void wait_modifiers_released();
        // The user's contents of `which`, to put back afterwards. When they
        // could not be saved whole, the outcome holds no snapshot and says
        // why (logged, unless `cancel` was set meanwhile).
        SnapshotOutcome take_snapshot(Selection which, const std::atomic<bool>& cancel);
        void restore_or_warn(Selection which, const ClipboardSnapshot& snapshot);

    private:
        friend class ClipboardWork;
        explicit Turn(ClipboardWork& work) : work_(&work), lock_(work.mutex_) {}
        ClipboardWork* work_;
        std::unique_lock<std::mutex> lock_;
    };

    // Waits for the turn in hand, if any, to end.
    Turn take_turn() { return Turn(*this); }

private:
    InsertionPlatform& platform_;
    Clock& clock_;
    std::mutex mutex_;
};

}  // namespace vornask
