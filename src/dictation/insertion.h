#pragma once
// Puts finished text into the focused program (pasted through the clipboard
// or typed), reads the selection for command mode, and keeps the text that
// waits in the review window. All clipboard and key work is serialised by one
// lock, held through the waits, so a second insertion starts only once the
// first has put the user's clipboard back.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/foreground_target.h"
#include "dictation/hud.h"
#include "dictation/insertion_platform.h"
#include "settings/settings.h"

namespace vornask {

// Clipboard contents beyond this are not saved, so not restored either.
inline constexpr std::size_t kClipboardSnapshotBudget = 64u * 1024u * 1024u;

struct InsertOutcome {
    enum class Kind {
        inserted,   // the text was sent (typed, or pasted)
        cancelled,  // the cancel flag was set before anything was sent
        failed,     // `error` says why; the text is on the clipboard if that could be done
    };
    Kind kind = Kind::inserted;
    std::string error;

    bool operator==(const InsertOutcome&) const = default;
};

class Insertion;

// What `read_selection` found. When the program's copy of the selection had
// not landed in time, the reading stays pending: `undo_late_copy` then puts
// the user's clipboard back if the copy landed since. A pending reading that
// nobody asked about does so when it is dropped, so a cancelled command
// still gets the clipboard back.
class SelectionRead {
public:
    SelectionRead() = default;
    explicit SelectionRead(std::optional<std::string> found) : text(std::move(found)) {}
    SelectionRead(SelectionRead&& other) noexcept;
    SelectionRead& operator=(SelectionRead&& other) noexcept;
    ~SelectionRead();

    // The selected text; none when nothing (or only blanks) was selected.
    std::optional<std::string> text;

    // True when the copy landed after the reading gave up and the clipboard
    // was put back (or that was tried). Only the first call can be true.
    bool undo_late_copy();

private:
    friend class Insertion;
    SelectionRead(Insertion& owner, std::uint64_t ticket) : owner_(&owner), ticket_(ticket) {}
    Insertion* owner_ = nullptr;
    std::uint64_t ticket_ = 0;
};

class Insertion {
public:
    Insertion(InsertionPlatform& platform, Clock& clock, Hud& hud, CuePlayer& cues);
    Insertion(const Insertion&) = delete;
    Insertion& operator=(const Insertion&) = delete;

    // Inserts `text` into the foreground program by `method` and shows the
    // outcome on the HUD (nothing once `cancel` is set). `raw` is the
    // transcript for the HUD's comparison; `notice` replaces the success
    // line. `sent` is called once the text has gone to the program, before
    // the wait to put the user's clipboard back.
    InsertOutcome insert_text(const Settings& settings, RecordingMode mode, InsertMethod method,
                              const std::string& text, const std::string& raw,
                              const std::optional<std::string>& notice,
                              const std::atomic<bool>& cancel,
                              const std::function<void()>& sent = {});

    // Copies the foreground program's selection and gives the user's
    // clipboard back. Terminals are never asked. Once `cancel` is set the
    // reading ends, as though nothing had been selected. A copy that cannot
    // be read within the time or size a selection may take is an error:
    // something is selected, and it must not be written over.
    Result<SelectionRead> read_selection(const std::atomic<bool>& cancel);

    // The review slot: a new offer replaces the one waiting and gets the
    // next review number, which is returned.
    std::uint64_t offer_review(PendingReview review);
    // The waiting review; with `id`, only when it is that review (a review
    // of another number stays waiting).
    std::optional<PendingReview> take_pending_review(std::optional<std::uint64_t> id = std::nullopt);

    // Confirms the waiting review with the (possibly edited) text: back to
    // its window and insert there, or, when that window cannot be focused,
    // the text to the clipboard with a warning. `settings` is asked for a
    // fresh copy just before inserting. With `id`, an answer meant for
    // another review is refused and the waiting one is left alone.
    Result<void> apply_pending_review(const std::function<Settings()>& settings,
                                      const std::string& text,
                                      std::optional<std::uint64_t> id = std::nullopt);

    // Drops the waiting review, returns to its window and hides the review
    // window (also when nothing was waiting). With `id`, an answer meant for
    // another review is refused and neither the waiting review nor the
    // window it shows is touched.
    Result<void> cancel_pending_review(std::optional<std::uint64_t> id = std::nullopt);

    ForegroundTarget foreground_target();
    bool focus_window(WindowId window);
    // Whether the text would go to a process this one cannot send keys to:
    // the target runs elevated (or that cannot be told) while this one does
    // not.
    bool target_is_elevated(const ForegroundTarget& target);
    bool own_process_elevated();

private:
    friend class SelectionRead;
    struct PendingCopy {
        std::uint64_t ticket = 0;
        std::unique_ptr<ClipboardSnapshot> snapshot;  // null: the clipboard was unreadable
        std::uint64_t sequence = 0;
    };

    void wait_modifiers_released();
    std::unique_ptr<ClipboardSnapshot> take_snapshot(Selection which);
    Result<void> type_text(const std::u32string& text);
    Result<void> paste_text(const std::string& text, Selection selection, const KeyChord& chord,
                            std::unique_ptr<ClipboardSnapshot> snapshot,
                            std::chrono::milliseconds restore_delay, const std::function<void()>& sent);
    void restore_or_warn(Selection which, const ClipboardSnapshot& snapshot);
    Result<std::optional<std::string>> read_copied_selection(const ClipboardReadStop& stop);
    bool is_empty_selection_copy(const ClipboardReadStop& stop);
    bool undo_late_copy(std::uint64_t ticket);
    void show_success(RecordingMode mode, bool elevated, const std::string& text, const std::string& raw,
                      const std::optional<std::string>& notice, const std::atomic<bool>& cancel);
    void show_failure(const Settings& settings, RecordingMode mode, const std::string& text,
                      const std::string& error);

    InsertionPlatform& platform_;
    Clock& clock_;
    Hud& hud_;
    CuePlayer& cues_;

    std::mutex insertion_mutex_;

    std::mutex selection_mutex_;
    std::optional<PendingCopy> pending_copy_;  // guarded by selection_mutex_
    std::uint64_t next_ticket_ = 0;            // guarded by selection_mutex_

    std::mutex review_mutex_;
    std::optional<PendingReview> pending_review_;  // guarded by review_mutex_
    std::uint64_t last_review_id_ = 0;             // guarded by review_mutex_
};

}  // namespace vornask
