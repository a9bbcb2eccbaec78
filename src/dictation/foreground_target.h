#pragma once
// The window that is to receive the dictated text, and what a confirmation in
// the review window needs to get back to it.
#include <cstdint>
#include <string>

#include "hotkey/recording_mode.h"
#include "settings/choices.h"

namespace vornask {

// A top-level window of the desktop; 0 means none. On X11 it is the client
// window's XID.
using WindowId = std::uint64_t;

struct ForegroundTarget {
    // Basename of the process's executable ("firefox-esr", "WINWORD.EXE");
    // empty when it cannot be read.
    std::string exe_name;
    // 0 when there is no foreground window or its process is unknown.
    std::uint32_t pid = 0;
    WindowId window = 0;
    // The class the window gives itself (X11's WM_CLASS, "XTerm",
    // "Terminator"); empty when it gives none. A program run by an
    // interpreter has the interpreter's executable ("python3.11"), so this
    // is what still tells it apart.
    std::string window_class{};

    bool operator==(const ForegroundTarget&) const = default;
};

struct PendingReview {
    ForegroundTarget target;
    InsertMethod method = InsertMethod::paste;
    RecordingMode mode = RecordingMode::dictation;
    // The review's number, given when it is offered; the review page's
    // answer names it, so a late answer cannot reach a newer review.
    std::uint64_t id = 0;

    bool operator==(const PendingReview&) const = default;
};

}  // namespace vornask
