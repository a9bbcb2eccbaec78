#pragma once
// Time for the insertion code on a desktop of real programs, paced by what
// the programs do rather than by how fast the machine is.
//
// After its paste or copy chord the insertion code waits fixed times: the
// restore delay before the user's clipboard comes back, the copy wait for
// the view to copy its selection. A target on a loaded machine can take
// longer over the chord than either (the restore delay is a setting for
// that reason), and the verdict would then depend on the load. Here, from
// the chord on, each of those waits also lasts until the test's `settled`
// holds (the target has pasted, the view has copied), and time passes for
// the insertion code only as it sleeps. Its instants therefore fall behind
// the steady clock's, which the platform's clipboard reads are stopped by:
// the tests' platform is patient (set_patience), so a stop reckoned from
// them never cuts a read short.
#include <atomic>
#include <functional>
#include <mutex>

#include "desktop_clients.h"
#include "dictation/clock.h"
#include "dictation/insertion_platform.h"
#include "forwarding_platform.h"

namespace vornask {

// The platform the insertion code is given: the real one, noting each chord.
class ChordNotingPlatform final : public ForwardingPlatform {
public:
    explicit ChordNotingPlatform(InsertionPlatform& real) : ForwardingPlatform(real) {}

    // Whether a chord has gone out since the last `forget_chords`.
    bool chord_sent() const { return chord_sent_; }
    void forget_chords() { chord_sent_ = false; }

    Result<void> send_chord(const KeyChord& chord) override {
        auto sent = real_.send_chord(chord);
        chord_sent_ = true;
        return sent;
    }

private:
    std::atomic<bool> chord_sent_{false};
};

class ChordPacedClock final : public Clock {
public:
    explicit ChordPacedClock(const ChordNotingPlatform& platform) : platform_(platform) {}

    // What the waits after the next chord wait for; none to wait only the
    // times asked.
    void settle_on(std::function<bool()> settled) {
        std::lock_guard lock(mutex_);
        settled_ = std::move(settled);
    }

    DictationInstant now() override {
        std::lock_guard lock(mutex_);
        return origin_ + slept_;
    }

    void sleep_for(std::chrono::milliseconds duration) override {
        system_clock().sleep_for(duration);
        std::function<bool()> settled;
        {
            std::lock_guard lock(mutex_);
            slept_ += duration;
            settled = settled_;
        }
        if (settled && platform_.chord_sent()) wait_until(settled);
    }

private:
    const ChordNotingPlatform& platform_;
    std::mutex mutex_;
    const DictationInstant origin_ = DictationClock::now();
    DictationClock::duration slept_{};
    std::function<bool()> settled_;
};

}  // namespace vornask
