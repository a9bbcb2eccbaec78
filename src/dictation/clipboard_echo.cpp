#include "dictation/clipboard_echo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace vornask {

namespace {

// A manager answers at once; this only ends the wait for one that does not.
constexpr std::chrono::milliseconds kEchoLookTime{500};

// What managers offer when they serve a text: GTK's text targets
// (parcellite, clipit, diodon, xfce4-clipman), Qt's with CopyQ's mark of its
// own ownership, or, copied from what we served, our hint that keeps the
// text out of clipboard histories. A picture, HTML, a file list or anything
// else beside the text is content of its own.
bool carries_only_text(const std::string& target) {
    static constexpr std::array<std::string_view, 11> kTextOnly{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",              // the protocol's own
        "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain",  // forms of text
        "x-kde-passwordManagerHint", "application/x-copyq-owner"};      // marks
    return std::ranges::find(kTextOnly, target) != kTextOnly.end() ||
           target.starts_with("text/plain;charset=");
}

}  // namespace

bool clipboard_echoes(ClipboardWork::Turn& turn, std::string_view written) {
    InsertionPlatform& platform = turn.platform();
    const std::uint64_t looked_at = platform.clipboard_sequence(Selection::clipboard);
    const ClipboardReadStop stop{turn.clock().now() + kEchoLookTime};
    auto formats = platform.clipboard_formats(stop);
    if (!formats || !std::ranges::all_of(*formats, carries_only_text)) return false;
    // No more than our text: a longer one is not ours.
    ClipboardText text = platform.read_clipboard_text(written.size(), stop);
    if (text.kind != ClipboardText::Kind::text || text.text != written) return false;
    // A new owner since the targets were read may serve anything.
    return platform.clipboard_sequence(Selection::clipboard) == looked_at;
}

}  // namespace vornask
