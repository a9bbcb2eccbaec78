#pragma once
// A scripted desktop for the dictation logic: a clipboard and a primary
// selection with owner counts, a focused program that takes keys into its own
// buffer and answers Ctrl+C with a copy, processes with paths and elevation,
// the popup windows and the cue player. Everything it is asked to do is
// written to `actions`.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/hud_platform.h"
#include "dictation/insertion_platform.h"
#include "dictation/window_list.h"
#include "fakes/fake_clock.h"

namespace vornask {

// Format name and bytes, in the owner's order.
using ClipboardFormats = std::vector<std::pair<std::string, std::string>>;

// The one text format the fake programs offer.
inline constexpr const char* kFakeTextFormat = "UTF8_STRING";

class FakeInsertionPlatform final : public InsertionPlatform {
public:
    explicit FakeInsertionPlatform(FakeClock& clock) : clock_(clock) {}

    struct Board {
        ClipboardFormats formats;
        std::uint64_t sequence = 1;
        bool excluded = false;  // our write asked to stay out of history
    };

    // Another program takes the selection over.
    void user_copies(Selection which, ClipboardFormats formats);
    void user_copies_text(Selection which, const std::string& text) {
        user_copies(which, {{kFakeTextFormat, text}});
    }
    const Board& board(Selection which) { return boards_[which]; }
    std::string board_text(Selection which);

    // --- script -----------------------------------------------------------
    ForegroundTarget target{"gedit", 4242, 0x3c00007};
    std::uint32_t own = 100;
    std::map<std::uint32_t, int> elevation;  // missing: 0
    std::map<std::uint32_t, std::string> image_paths;
    bool focus_works = true;
    // Runs while a window is being focused, as long as a window manager takes.
    std::function<void()> while_focusing;
    // modifiers_down answers true this many times, then false.
    int modifier_polls_held = 0;
    std::optional<SnapshotOutcome::Kind> snapshot_fails;  // incomplete, unreadable or too_large
    std::optional<Selection> snapshot_fails_on;           // that selection's only, when set
    // Runs while a snapshot is being taken, as long as a slow owner takes.
    std::function<void()> while_snapshotting;
    int writes_to_fail = 0;
    std::optional<std::string> restore_error;
    std::optional<std::string> chord_error;
    std::optional<std::string> type_error;
    bool formats_unreadable = false;
    // How long the clipboard's owner takes to answer each read of it (its
    // text, its formats, one format). A read ends at its stop instead when
    // that comes first.
    FakeClock::ms read_answer_time{0};
    // Every read of the clipboard comes back at once without an answer, as
    // from a reader whose connection to the display is gone.
    bool reads_unanswered = false;
    // What the focused program does on Ctrl+C: after `delay`, owns the
    // clipboard with `formats`. None: it copies nothing.
    struct Copy {
        FakeClock::ms delay{0};
        ClipboardFormats formats;
    };
    std::optional<Copy> copy_on_ctrl_c;

    // --- record -----------------------------------------------------------
    std::vector<std::string> actions;
    std::string received;  // what the focused program got, typed or pasted
    std::vector<std::size_t> typed_chunks;
    std::vector<WindowId> focus_requests;
    int snapshots_alive = 0;

    // InsertionPlatform
    std::uint64_t clipboard_sequence(Selection which) override { return boards_[which].sequence; }
    Result<std::uint64_t> write_clipboard_text(Selection which, const std::string& text,
                                               bool exclude) override;
    SnapshotOutcome snapshot_clipboard(Selection which, std::size_t budget_bytes,
                                       const std::atomic<bool>& cancel) override;
    Result<void> restore_clipboard(Selection which, const ClipboardSnapshot& snapshot) override;
    ClipboardText read_clipboard_text(std::size_t max_bytes, const ClipboardReadStop& stop) override;
    Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop& stop) override;
    std::optional<std::string> read_clipboard_format(const std::string& format,
                                                     std::size_t max_bytes,
                                                     const ClipboardReadStop& stop) override;
    Result<void> send_chord(const KeyChord& chord) override;
    Result<void> type_text(std::u32string_view text) override;
    bool modifiers_down() override;
    ForegroundTarget foreground_target() override { return target; }
    bool focus_window(WindowId window) override;
    std::optional<std::string> process_image_path(std::uint32_t pid) override;
    int process_elevation(std::uint32_t pid) override;
    std::uint32_t own_pid() override { return own; }

private:
    // Lets the owner's answer time pass; false when the read's stop came
    // first.
    bool owner_answers(const ClipboardReadStop& stop);

    FakeClock& clock_;
    std::map<Selection, Board> boards_;
};

class FakeHudPlatform final : public HudPlatform {
public:
    std::optional<MonitorWorkArea> monitor = MonitorWorkArea{{0, 0, 1920, 1040}, 96};
    std::vector<std::pair<PopupWindow, PixelRect>> shown;
    std::vector<PopupWindow> hidden;

    std::optional<MonitorWorkArea> focused_monitor() override { return monitor; }
    void show_window_at(PopupWindow window, const PixelRect& rect) override {
        shown.emplace_back(window, rect);
    }
    void hide_window(PopupWindow window) override { hidden.push_back(window); }
    int memory_releases = 0;
    void release_page_memory() override { ++memory_releases; }
};

class FakeCuePlayer final : public CuePlayer {
public:
    std::vector<std::size_t> played;  // sample counts
    void play(std::span<const std::int16_t> samples, std::uint32_t) override {
        played.push_back(samples.size());
    }
};

class FakeWindowList final : public WindowList {
public:
    std::vector<TopLevelWindow> windows;
    std::vector<TopLevelWindow> top_level_windows() override { return windows; }
};

}  // namespace vornask
