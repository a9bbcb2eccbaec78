#pragma once
// Owns the CLIPBOARD and PRIMARY selections for this program. A thread of
// its own with a connection of its own answers other programs' requests,
// so they are served while the thread that put the data there sleeps. It
// also counts every change of owner of either selection (the clipboard's
// sequence number), its own included. A call that the thread has not
// answered within a few seconds fails rather than keep its caller waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "platform/x11/clipboard/selection_contents.h"

namespace vornask {

// Answers in pieces (INCR) under way at once, for one requestor window and
// for all together. Each holds only a reference to what we serve, but a
// requestor may ask for thousands at once and never take a piece; beyond
// these a request for a large target is refused, as X refuses a conversion.
inline constexpr std::size_t kTransfersPerRequestor = 32;
inline constexpr std::size_t kTransfersInAll = 128;

// How handing the clipboard to a clipboard manager went.
enum class ClipboardHandOver {
    taken,           // the manager said it saved it, and has taken the clipboard from us
    refused,         // the manager answered that it did not save it
    manager_silent,  // a manager holds the role, but in the time allowed it neither
                     // refused nor said it saved it and took the clipboard over
                     // (it may keep a copy of its own)
    no_manager,      // no clipboard manager runs
    nothing_held,    // we do not serve the clipboard: nothing to hand over
    not_asked,       // our clipboard thread did not get to ask in the time allowed
};

class SelectionOwner {
public:
    // Connects to `display_name` (nullptr: $DISPLAY) and starts the thread;
    // fails without the XFixes extension, which the counting needs.
    static Result<std::unique_ptr<SelectionOwner>> open(const char* display_name = nullptr);
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Takes the selection with `contents` and returns its sequence number
    // with this change counted. Empty contents leave the selection without
    // an owner, as an emptied clipboard.
    Result<std::uint64_t> own(SelectionName which, SelectionContents contents);
    // The same, with contents shared with the caller (a snapshot) rather
    // than copied.
    Result<std::uint64_t> own_shared(SelectionName which,
                                     std::shared_ptr<const SelectionContents> contents);

    // What we serve on the selection, as we hold it; null when another
    // program or nobody owns it. Asking ourselves through the server instead
    // would compete with other requestors for our answers in pieces.
    std::shared_ptr<const SelectionContents> served(SelectionName which);

    // The number of owner changes seen up to now (a round trip through the
    // server, so a change another program made before this call is in it).
    std::uint64_t sequence(SelectionName which);

    // Whether we still serve the selection (no other program took it).
    bool owns(SelectionName which);

    // How long a requestor may leave the next piece of a large answer
    // untaken before that answer is given up, other than the default (tests).
    void set_transfer_idle_limit(std::chrono::milliseconds limit);

    // For tests on a loaded desktop: a call into the owner thread, the
    // server's answer to it and a requestor's taking the next piece of a
    // large answer may each last up to `limit`, so that the answer decides
    // and not the time it takes.
    void set_patience(std::chrono::milliseconds limit);

    // Asks a running clipboard manager to save what we serve on CLIPBOARD,
    // so it outlives us, and waits at most `wait` for it to do so. (PRIMARY
    // has no such convention.)
    ClipboardHandOver hand_over_clipboard(std::chrono::milliseconds wait);

private:
    struct Impl;
    explicit SelectionOwner(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
