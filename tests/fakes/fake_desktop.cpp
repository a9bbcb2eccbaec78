/*
 * Plays the desktop for insertion logic, taking all time from the scripted clock. Each selection's
 * contents sit in `boards_`; a user copy, a text write and a restore replace them and raise the
 * sequence, which is how a caller notices a change. Writes, snapshots, restores and chords are
 * added to `actions` before their scripted failure is looked at, so failed attempts are on record
 * too. Pasted and typed text both end up in `received`.
 */
#include "fakes/fake_desktop.h"

#include <algorithm>
#include <memory>

#include "core/text.h"

namespace vornask {

namespace {

// Keeps its own copy of the formats, so later changes to the board do not reach it. It counts
// itself in the platform's `snapshots_alive` through a reference, so it must be destroyed before
// the platform is.
struct FakeSnapshot final : ClipboardSnapshot {
    FakeSnapshot(ClipboardFormats saved, int& alive) : formats(std::move(saved)), alive_(alive) {
        ++alive_;
    }
    ~FakeSnapshot() override { --alive_; }
    ClipboardFormats formats;
    int& alive_;
};

const char* selection_name(Selection which) {
    return which == Selection::primary ? "primary" : "clipboard";
}

// The order is fixed, so ctrl, shift and v give "ctrl+shift+v" however the chord was built.
std::string chord_name(const KeyChord& chord) {
    std::string name;
    if (chord.ctrl) name += "ctrl+";
    if (chord.shift) name += "shift+";
    name += chord.key == ChordKey::c ? "c" : chord.key == ChordKey::v ? "v" : "insert";
    return name;
}

}  // namespace

// The sequence rises even when the same formats are copied again. A board nobody has touched
// starts at 1, so its first copy makes it 2.
void FakeInsertionPlatform::user_copies(Selection which, ClipboardFormats formats) {
    Board& board = boards_[which];
    board.formats = std::move(formats);
    board.excluded = false;
    ++board.sequence;
}

// An empty result means either no text format or an empty text.
std::string FakeInsertionPlatform::board_text(Selection which) {
    for (auto& [name, bytes] : boards_[which].formats)
        if (name == kFakeTextFormat) return bytes;
    return {};
}

// Returns the sequence this write produced, which the caller can later compare with
// `clipboard_sequence` to see whether someone else took over. A scripted failure uses up one of
// `writes_to_fail` and leaves the board and its sequence as they were.
Result<std::uint64_t> FakeInsertionPlatform::write_clipboard_text(Selection which,
                                                                  const std::string& text,
                                                                  bool exclude) {
    actions.push_back(std::string("write ") + selection_name(which) + (exclude ? " excluded " : " ") +
                      debug_quoted(text));
    if (writes_to_fail > 0) {
        --writes_to_fail;
        return fail(kClipboardWriteFailedMessage);
    }
    Board& board = boards_[which];
    board.formats = {{kFakeTextFormat, text}};
    board.excluded = exclude;
    return ++board.sequence;
}

SnapshotOutcome FakeInsertionPlatform::snapshot_clipboard(Selection which, std::size_t budget,
                                                          const std::atomic<bool>& cancel) {
    actions.push_back(std::string("snapshot ") + selection_name(which));
    // Runs before the cancel flag and the board are read, so a cancel or a copy made in here
    // affects this very snapshot.
    if (while_snapshotting) while_snapshotting();
    // A cancel ends the wait for the owner's answers with nothing saved.
    if (cancel.load()) return {SnapshotOutcome::Kind::unreadable, nullptr};
    // Without `snapshot_fails_on` the scripted failure hits both selections.
    if (snapshot_fails && (!snapshot_fails_on || *snapshot_fails_on == which))
        return {*snapshot_fails, nullptr};
    // Only the bytes count, not the format names, and an exact fit is saved: formats of 3 and 5
    // bytes pass a budget of 8 but not one of 7.
    std::size_t total = 0;
    for (auto& format : boards_[which].formats) total += format.second.size();
    if (total > budget) return {SnapshotOutcome::Kind::too_large, nullptr};
    return {SnapshotOutcome::Kind::saved,
            std::make_unique<FakeSnapshot>(boards_[which].formats, snapshots_alive)};
}

Result<void> FakeInsertionPlatform::restore_clipboard(Selection which,
                                                      const ClipboardSnapshot& snapshot) {
    actions.push_back(std::string("restore ") + selection_name(which));
    if (restore_error) return fail(*restore_error);
    Board& board = boards_[which];
    // The cast relies on the snapshot having come from `snapshot_clipboard` of this fake.
    board.formats = static_cast<const FakeSnapshot&>(snapshot).formats;
    board.excluded = true;
    // A restore is a new change of the board, so the sequence goes up and does not return to its
    // value at the snapshot.
    ++board.sequence;
    return {};
}

// Advancing the clock also runs happenings that fall due, so a copy or a cancel can land in the
// middle of a read. An answer time of 12 ms with a distant deadline passes in steps of 5, 5 and 2.
bool FakeInsertionPlatform::owner_answers(const ClipboardReadStop& stop) {
    const DictationInstant answered = clock_.now() + read_answer_time;
    // In small steps, so that a cancel happening on the way is seen there.
    while (!stop.reached(clock_.now()) && clock_.now() < answered)
        clock_.advance(std::min({FakeClock::ms(5),
                                 std::chrono::duration_cast<FakeClock::ms>(answered - clock_.now()),
                                 std::chrono::duration_cast<FakeClock::ms>(stop.deadline - clock_.now())}));
    return !stop.reached(clock_.now());
}

ClipboardText FakeInsertionPlatform::read_clipboard_text(std::size_t max_bytes,
                                                         const ClipboardReadStop& stop) {
    // `reads_unanswered` is tested first, so such a read takes no scripted time. The board is
    // looked at only after the wait and shows what landed meanwhile.
    if (reads_unanswered || !owner_answers(stop)) return {ClipboardText::Kind::unanswered, {}};
    for (auto& [name, bytes] : boards_[Selection::clipboard].formats) {
        if (name != kFakeTextFormat) continue;
        if (bytes.size() > max_bytes) return {ClipboardText::Kind::too_large, {}};
        return {ClipboardText::Kind::text, bytes};
    }
    return {};
}

Result<std::vector<std::string>> FakeInsertionPlatform::clipboard_formats(
    const ClipboardReadStop& stop) {
    // `formats_unreadable` fails this listing alone; reads of the text or of one format still
    // work.
    if (formats_unreadable || reads_unanswered || !owner_answers(stop))
        return fail(kClipboardBusyMessage);
    std::vector<std::string> names;
    for (auto& format : boards_[Selection::clipboard].formats) names.push_back(format.first);
    return names;
}

std::optional<std::string> FakeInsertionPlatform::read_clipboard_format(
    const std::string& format, std::size_t max_bytes, const ClipboardReadStop& stop) {
    // No answer, a missing format and one over `max_bytes` all come back as nullopt, so the caller
    // cannot tell them apart.
    if (reads_unanswered || !owner_answers(stop)) return std::nullopt;
    for (auto& [name, bytes] : boards_[Selection::clipboard].formats)
        if (name == format) return bytes.size() > max_bytes ? std::nullopt : std::optional(bytes);
    return std::nullopt;
}

Result<void> FakeInsertionPlatform::send_chord(const KeyChord& chord) {
    actions.push_back("chord " + chord_name(chord));
    if (chord_error) return fail(*chord_error);
    // Only the key decides what happens; the modifiers show up just in the recorded name.
    if (chord.key == ChordKey::c) {
        if (copy_on_ctrl_c) {
            // The formats are captured by value, so changing `copy_on_ctrl_c` later does not alter
            // a copy already under way.
            auto lands = [this, formats = copy_on_ctrl_c->formats] {
                user_copies(Selection::clipboard, formats);
            };
            // A copy without delay lands before this call returns; handed to the clock, it would
            // wait for the next advance.
            if (copy_on_ctrl_c->delay.count() == 0)
                lands();
            else
                clock_.after(copy_on_ctrl_c->delay, lands);
        }
        return {};
    }
    // The fake programs paste what the chord's selection holds.
    const Selection from = chord.key == ChordKey::insert ? Selection::primary : Selection::clipboard;
    received += board_text(from);
    return {};
}

Result<void> FakeInsertionPlatform::type_text(std::u32string_view text) {
    if (type_error) return fail(*type_error);
    // Sizes count code points while `received` grows in UTF-8 bytes: "é" adds 1 here and 2 bytes
    // there.
    typed_chunks.push_back(text.size());
    for (char32_t c : text) append_utf8(received, c);
    return {};
}

// With 2 held polls the answers are true, true, then false from there on.
bool FakeInsertionPlatform::modifiers_down() {
    if (modifier_polls_held <= 0) return false;
    --modifier_polls_held;
    return true;
}

bool FakeInsertionPlatform::focus_window(WindowId window) {
    focus_requests.push_back(window);
    if (while_focusing) while_focusing();
    // Read after the hook, so the hook can still decide the result. `target` does not follow the
    // focused window by itself.
    return focus_works;
}

std::optional<std::string> FakeInsertionPlatform::process_image_path(std::uint32_t pid) {
    auto found = image_paths.find(pid);
    if (found == image_paths.end()) return std::nullopt;
    return found->second;
}

int FakeInsertionPlatform::process_elevation(std::uint32_t pid) {
    auto found = elevation.find(pid);
    // Uses `find` because indexing would add an entry to the script's map.
    return found == elevation.end() ? 0 : found->second;
}

}  // namespace vornask
