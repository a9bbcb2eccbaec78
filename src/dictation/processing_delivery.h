#pragma once
// The last step of a run: the finished text goes into the target program,
// into the review window for confirmation, or to the main window's record
// button, and the history row is written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dictation/foreground_target.h"
#include "dictation/hud_state.h"
#include "dictation/processing_hud.h"
#include "dictation/dictation_context.h"
#include "history/history_entry.h"
#include "settings/settings.h"

namespace vornask {

struct FinishedText {
    RecordingMode mode = RecordingMode::dictation;
    std::string text;
    std::string hud_raw;              // the transcript for the HUD's comparison, or empty
    std::optional<std::string> note;  // why polishing did not happen as configured
    std::string scene;                // the matched rule's name, or empty
    const AppRule* rule = nullptr;
};

// Delivers `finished` (insert false: to the record button) and writes
// `entry`, whose final text and status are already set. `text_in` is called
// once the text has gone into the target (process_segment).
void deliver(DictationContext& context, const Settings& settings, RunHud& hud,
             const FinishedText& finished, const ForegroundTarget& target, bool insert,
             HistoryEntry entry, const std::atomic<bool>& cancel,
             const std::function<void()>& text_in);

// "button-result" with the text to the main window; a lost event is no matter.
void emit_button_result(EventSink& events, const std::string& text);

// {"state": …, "scene": …, "id": …}: the review's number lets the page's
// answer name the review it belongs to.
std::string review_open_payload(const HudState& state, const std::string& scene,
                                std::uint64_t id);

// Makes `review` the one waiting, tells the review page, shows the review
// window and gives it the keyboard. Returns the review's number.
std::uint64_t open_review(DictationContext& context, const HudState& state,
                          const std::string& scene, PendingReview review);

}  // namespace vornask
