#pragma once
// Command mode's reading of the focused program's selection: copied with
// Ctrl+C, read off the clipboard within a bound, and the user's clipboard put
// back, all in one turn at the clipboard shared with the inserter.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "dictation/clipboard_work.h"
#include "dictation/foreground.h"

namespace vornask {

// What the copy put on the clipboard is read within this, all of it
// together, however its owner answers: whoever owns the clipboard by then
// may answer slowly, or in pieces of a byte each, and every later insertion
// waits for this reading to end.
inline constexpr std::chrono::milliseconds kCopiedReadTime{2000};

class SelectedTextReader;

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
    friend class SelectedTextReader;
    SelectionRead(SelectedTextReader& owner, std::uint64_t ticket) : owner_(&owner), ticket_(ticket) {}
    SelectedTextReader* owner_ = nullptr;
    std::uint64_t ticket_ = 0;
};

class SelectedTextReader {
public:
    // `copied_read_time` bounds the read of what the copy put on the
    // clipboard.
    SelectedTextReader(ClipboardWork& work, Foreground& foreground,
                       std::chrono::milliseconds copied_read_time = kCopiedReadTime)
        : work_(work), foreground_(foreground), copied_read_time_(copied_read_time) {}
    SelectedTextReader(const SelectedTextReader&) = delete;
    SelectedTextReader& operator=(const SelectedTextReader&) = delete;

    // Copies the foreground program's selection and gives the user's
    // clipboard back. Terminals are never asked. Once `cancel` is set the
    // reading ends, as though nothing had been selected. A copy that cannot
    // be read within the time or size a selection may take is an error:
    // something is selected, and it must not be written over.
    Result<SelectionRead> read_selection(const std::atomic<bool>& cancel);

private:
    friend class SelectionRead;
    struct PendingCopy {
        std::uint64_t ticket = 0;
        std::unique_ptr<ClipboardSnapshot> snapshot;  // null: the clipboard was unreadable
        std::uint64_t sequence = 0;
    };

    Result<std::optional<std::string>> read_copied_selection(ClipboardWork::Turn& turn,
                                                             const ClipboardReadStop& stop);
    bool is_empty_selection_copy(ClipboardWork::Turn& turn, const ClipboardReadStop& stop);
    bool undo_late_copy(std::uint64_t ticket);

    ClipboardWork& work_;
    Foreground& foreground_;
    const std::chrono::milliseconds copied_read_time_;

    std::mutex pending_mutex_;
    std::optional<PendingCopy> pending_copy_;  // guarded by pending_mutex_
    std::uint64_t next_ticket_ = 0;            // guarded by pending_mutex_
};

}  // namespace vornask
