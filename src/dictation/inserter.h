#pragma once
// Puts finished text into the focused program, pasted through the clipboard
// or typed, and shows how that went on the HUD. The clipboard and key work
// takes its turn at the desktop's clipboard, held through the waits, so the
// user's clipboard is back before anything else uses it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "dictation/clipboard_work.h"
#include "dictation/foreground.h"
#include "dictation/hud.h"
#include "settings/settings.h"

namespace vornask {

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

class Inserter {
public:
    Inserter(ClipboardWork& work, Foreground& foreground, Hud& hud, CuePlayer& cues)
        : work_(work), foreground_(foreground), hud_(hud), cues_(cues) {}
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    // Inserts `text` into the foreground program by `method` and shows the
    // outcome on the HUD (nothing once `cancel` is set). A paste that is to
    // give the user's clipboard back but cannot save it whole types the
    // text instead, leaving the clipboard alone (logged). `raw` is the
    // transcript for the HUD's comparison; `notice` replaces the success
    // line. Once the text has gone to the program the success shows, then
    // `sent` is called, both before the wait to put the user's clipboard
    // back.
    InsertOutcome insert_text(const Settings& settings, RecordingMode mode, InsertMethod method,
                              const std::string& text, const std::string& raw,
                              const std::optional<std::string>& notice,
                              const std::atomic<bool>& cancel,
                              const std::function<void()>& sent = {});

    // Leaves `text`, as prepared for insertion, on the clipboard for the user
    // to paste by hand (clipboard managers may keep it); whether that worked.
    bool leave_on_clipboard(const std::string& text);

private:
    // The clipboard beside a paste through the primary selection, as it was
    // before: its owner's count, and its contents when they could be saved
    // whole.
    struct ClipboardBeside {
        std::uint64_t sequence = 0;
        std::unique_ptr<ClipboardSnapshot> snapshot;
    };

    Result<void> type_text(ClipboardWork::Turn& turn, const std::u32string& text);
    Result<void> paste_text(ClipboardWork::Turn& turn, const std::string& text, Selection selection,
                            const KeyChord& chord, std::unique_ptr<ClipboardSnapshot> snapshot,
                            std::optional<ClipboardBeside> beside, std::chrono::milliseconds restore_delay,
                            const std::function<void()>& sent);
    void show_success(RecordingMode mode, bool elevated, const std::string& text, const std::string& raw,
                      const std::optional<std::string>& notice, const std::atomic<bool>& cancel);
    void show_failure(const Settings& settings, RecordingMode mode, const std::string& text,
                      const std::string& error);

    ClipboardWork& work_;
    Foreground& foreground_;
    Hud& hud_;
    CuePlayer& cues_;
};

}  // namespace vornask
