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

namespace vornask {

// The platform the insertion code is given: the real one, noting each chord.
class ChordNotingPlatform final : public InsertionPlatform {
public:
    explicit ChordNotingPlatform(InsertionPlatform& real) : real_(real) {}

    // Whether a chord has gone out since the last `forget_chords`.
    bool chord_sent() const { return chord_sent_; }
    void forget_chords() { chord_sent_ = false; }

    Result<void> send_chord(const KeyChord& chord) override {
        auto sent = real_.send_chord(chord);
        chord_sent_ = true;
        return sent;
    }

    std::uint64_t clipboard_sequence(Selection which) override { return real_.clipboard_sequence(which); }
    Result<std::uint64_t> write_clipboard_text(Selection which, const std::string& text, bool exclude) override {
        return real_.write_clipboard_text(which, text, exclude);
    }
    SnapshotOutcome snapshot_clipboard(Selection which, std::size_t budget_bytes) override {
        return real_.snapshot_clipboard(which, budget_bytes);
    }
    Result<void> restore_clipboard(Selection which, const ClipboardSnapshot& snapshot) override {
        return real_.restore_clipboard(which, snapshot);
    }
    ClipboardText read_clipboard_text(std::size_t max_bytes, const ClipboardReadStop& stop) override {
        return real_.read_clipboard_text(max_bytes, stop);
    }
    Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop& stop) override {
        return real_.clipboard_formats(stop);
    }
    std::optional<std::string> read_clipboard_format(const std::string& format, std::size_t max_bytes,
                                                     const ClipboardReadStop& stop) override {
        return real_.read_clipboard_format(format, max_bytes, stop);
    }
    Result<void> type_text(std::u32string_view text) override { return real_.type_text(text); }
    bool modifiers_down() override { return real_.modifiers_down(); }
    ForegroundTarget foreground_target() override { return real_.foreground_target(); }
    bool focus_window(WindowId window) override { return real_.focus_window(window); }
    std::optional<std::string> process_image_path(std::uint32_t pid) override {
        return real_.process_image_path(pid);
    }
    int process_elevation(std::uint32_t pid) override { return real_.process_elevation(pid); }
    std::uint32_t own_pid() override { return real_.own_pid(); }

private:
    InsertionPlatform& real_;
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
