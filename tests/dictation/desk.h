/*
 * Wires the dictation classes to one set of fakes, so a test can start an insertion or a review
 * and read the result back from the recorded events, the fakes and the log. One clock serves as
 * the HUD's timers and as its time, so advancing it moves both together.
 */
#pragma once
// The inserter, the selection reader and the review slot on a scripted
// desktop and a clock that never sleeps.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dictation/hud.h"
#include "dictation/clipboard_work.h"
#include "dictation/foreground.h"
#include "dictation/inserter.h"
#include "dictation/review.h"
#include "dictation/selected_text_reader.h"
#include "fakes/fake_desktop.h"
#include "settings/settings.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"

namespace vornask {

// A "hud-state" as the HUD's page reads it.
struct HudShown {
    std::string phase;
    std::string mode;
    std::string text;
    std::string detail;
    std::string raw;
    std::string scene;
    // Compares all six fields, so an expected state has to give the raw text and the scene as well
    // as the words shown.
    bool operator==(const HudShown&) const = default;
};

// Members are built in the order written and destroyed in reverse. The later ones hold on to
// earlier ones (the review slot needs the inserter, which needs the clipboard work, which needs
// the platform and the clock), so a new member goes below whatever it is built from.
struct Desk {
    LogCapture log;
    FakeClock clock;
    FakeInsertionPlatform platform{clock};
    FakeHudPlatform hud_platform;
    FakeCuePlayer cues;
    RecordingEventSink events;
    Hud hud{events, hud_platform, clock, clock};
    ClipboardWork clipboard{platform, clock};
    Foreground foreground{platform};
    Inserter inserter{clipboard, foreground, hud, cues};
    SelectedTextReader selection_reader{clipboard, foreground};
    ReviewSlot review_slot{inserter, foreground, hud, clock};
    Settings settings = default_settings();
    // Passed to each insertion; once a test sets it, it stays set for later calls on the same
    // desk.
    std::atomic<bool> cancel{false};

    InsertOutcome insert(InsertMethod method, const std::string& text,
                         const std::string& raw = "",
                         const std::optional<std::string>& notice = std::nullopt,
                         RecordingMode mode = RecordingMode::dictation) {
        return inserter.insert_text(settings, mode, method, text, raw, notice, cancel);
    }

    std::vector<HudShown> hud_states() const {
        std::vector<HudShown> states;
        for (const RecordedEvent& event : events.events()) {
            if (event.name != "hud-state") continue;
            auto value = nlohmann::json::parse(event.payload);
            // A key absent from the payload reads as null, and converting that to a string throws,
            // so all six must be sent.
            states.push_back({value["phase"], value["mode"], value["text"], value["detail"],
                              value["raw"], value["scene"]});
        }
        return states;
    }

    // The HUD goes `duration` from now, not a millisecond earlier.
    ::testing::AssertionResult hidden_after(std::chrono::milliseconds duration) {
        // Counted relative to the hides so far, so it can be used repeatedly on one desk. For 1400
        // ms the clock moves 1399 and then 1, and exactly one new hide must come in that last
        // step.
        const int before = hides();
        clock.advance(duration - std::chrono::milliseconds(1));
        if (hides() != before) return ::testing::AssertionFailure() << "hidden early";
        clock.advance(std::chrono::milliseconds(1));
        if (hides() != before + 1) return ::testing::AssertionFailure() << "not hidden";
        return ::testing::AssertionSuccess();
    }

    int hides() const {
        int count = 0;
        for (const std::string& name : events.names()) count += name == "hud-hidden";
        return count;
    }
};

inline InsertOutcome inserted() { return {InsertOutcome::Kind::inserted, {}}; }
inline InsertOutcome cancelled() { return {InsertOutcome::Kind::cancelled, {}}; }
inline InsertOutcome failed(std::string error) { return {InsertOutcome::Kind::failed, std::move(error)}; }

}  // namespace vornask
