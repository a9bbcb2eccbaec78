#pragma once
// What text insertion and selection reading need from the desktop: the
// clipboard (and, for terminals that paste it, the primary selection),
// synthetic keys, the keyboard's modifier state, and beside them the focused
// window and the processes behind windows (foreground_platform.h). The steps,
// waits, retries and texts around these calls are the core's; an
// implementation only performs each call.
//
// Calls come from the core's worker threads. The selection and key calls are
// serialised by the core (never two at once): in the core only a
// `ClipboardWork` holds an `InsertionPlatform`, handing it out for a turn. The window and
// process calls may come at any time, from any thread, and the rest of the
// core reaches only those, through the narrower interfaces.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/foreground_platform.h"

namespace vornask {

// The finished messages of failed calls, shared by every implementation.
inline constexpr const char* kTypingBlockedMessage = "模拟键入被系统拦截";
inline constexpr const char* kChordBlockedMessage = "模拟按键被系统拦截";
inline constexpr const char* kClipboardWriteFailedMessage = "写入剪贴板失败";
inline constexpr const char* kClipboardBusyMessage = "剪贴板被其他程序占用";

// The selection a paste reads from. Most programs paste `clipboard`; xterm
// and urxvt paste `primary` with Shift+Insert.
enum class Selection { clipboard, primary };

// Everything the current owner of a selection offered, as the platform saved
// it. The handle owns the saved data; dropping it frees it.
class ClipboardSnapshot {
public:
    virtual ~ClipboardSnapshot() = default;
};

struct SnapshotOutcome {
    enum class Kind {
        saved,       // `snapshot` holds the contents (possibly no formats at all)
        incomplete,  // a format offered could not be had: a part is no copy, nothing kept
        unreadable,  // the selection could not be read (or the saving was cancelled)
        too_large,   // the contents exceed the budget: abandoned, nothing kept
    };
    Kind kind = Kind::unreadable;
    std::unique_ptr<ClipboardSnapshot> snapshot;  // set only for `saved`
};

// Where a read of the clipboard gives up: at `deadline`, or within moments of
// `*cancel` being set. An owner may answer as slowly, or in as many pieces,
// as it likes; the read still ends there.
struct ClipboardReadStop {
    DictationInstant deadline = DictationInstant::max();
    const std::atomic<bool>* cancel = nullptr;

    bool reached(DictationInstant now) const {
        return (cancel && cancel->load()) || now >= deadline;
    }
};

// The clipboard's text as a bounded read found it.
struct ClipboardText {
    enum class Kind {
        text,        // `text` holds it
        none,        // the owner says it has no text (or there is no owner)
        unanswered,  // no answer came before the read's stop
        too_large,   // more than the read's limit
    };
    Kind kind = Kind::none;
    std::string text;
};

// Keys the core presses as chords.
enum class ChordKey { c, v, insert };

struct KeyChord {
    bool ctrl = false;
    bool shift = false;
    ChordKey key = ChordKey::v;

    bool operator==(const KeyChord&) const = default;
};

class InsertionPlatform : public ForegroundPlatform {
public:
    // --- selections -------------------------------------------------------
    // A number that changes every time the selection gets a new owner (our
    // own writes included). Only equality is meaningful.
    virtual std::uint64_t clipboard_sequence(Selection which) = 0;

    // Makes this program the owner of `which`, serving `text` (UTF-8, "\n"
    // line ends) until something else takes it over. With `exclude`, the
    // contents are marked as not for clipboard managers' history. Returns the
    // sequence number that counts this write; the failure text is the
    // platform's finished message.
    virtual Result<std::uint64_t> write_clipboard_text(Selection which, const std::string& text,
                                                       bool exclude) = 0;

    // Saves every format the owner of `which` offers, at most `budget_bytes`
    // in all; a format the owner says it does not have is left out. It may
    // take as long as the owners in common use need (encoding a picture, for
    // one), up to a bound of the platform's, and ends within moments of
    // `*cancel` being set. Whatever the outcome, nothing stays held or
    // locked afterwards.
    virtual SnapshotOutcome snapshot_clipboard(Selection which, std::size_t budget_bytes,
                                               const std::atomic<bool>& cancel) = 0;

    // Puts a saved snapshot back as the contents of `which` (marked as not
    // for clipboard history). Formats that cannot be put back are skipped.
    virtual Result<void> restore_clipboard(Selection which, const ClipboardSnapshot& snapshot) = 0;

    // The clipboard's text, at most `max_bytes` of UTF-8.
    virtual ClipboardText read_clipboard_text(std::size_t max_bytes,
                                              const ClipboardReadStop& stop) = 0;

    // The format (target) names the clipboard's owner offers, in its order;
    // an error when the clipboard cannot be read before `stop`.
    virtual Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop& stop) = 0;

    // The raw bytes of one format; none when it cannot be read before
    // `stop` or is larger than `max_bytes`.
    virtual std::optional<std::string> read_clipboard_format(const std::string& format,
                                                             std::size_t max_bytes,
                                                             const ClipboardReadStop& stop) = 0;

    // --- keys -------------------------------------------------------------
    // Presses and releases the chord as input the program's own hooks pass
    // on. When only part of it could be sent, releases what was pressed and
    // fails; the failure text is the platform's.
    virtual Result<void> send_chord(const KeyChord& chord) = 0;

    // Types `text` (the core calls once per chunk of at most 32 characters,
    // 64 key events): each "\n" as one Enter press and release, every other
    // character as itself, exactly (characters above U+FFFF and CJK
    // included), as input the program's own hooks pass on. Fails when the
    // input was refused.
    virtual Result<void> type_text(std::u32string_view text) = 0;

    // True while Shift, Ctrl, Alt or a Super key (left or right) is down.
    virtual bool modifiers_down() = 0;
};

}  // namespace vornask
