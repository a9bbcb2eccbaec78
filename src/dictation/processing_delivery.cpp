#include "dictation/processing_delivery.h"

#include <nlohmann/json.hpp>

#include "core/json_text.h"

namespace vornask {

namespace {

constexpr std::chrono::milliseconds kButtonHudTime{1400};
constexpr std::chrono::milliseconds kButtonRawHudTime{3400};

InsertMethod insertion_method(const AppRule* rule, const Settings& settings) {
    if (!rule) return settings.insert.method.value();
    switch (rule->method.value()) {
        case RuleMethod::paste: return InsertMethod::paste;
        case RuleMethod::type: return InsertMethod::type;
        case RuleMethod::inherit: return settings.insert.method.value();
    }
    return settings.insert.method.value();
}

// Whether the text is offered for review instead of going in.
bool offered_for_review(ApplyMode mode) {
    switch (mode) {
        case ApplyMode::automatic: return false;
        case ApplyMode::confirm: return true;
    }
    return false;
}

// Dictating into the review window while it has the keyboard puts the text
// there; offering it for review again would replace what is being edited.
bool into_review_window(DictationContext& context, const ForegroundTarget& target) {
    const WindowId review = context.review_window;
    return review != 0 && target.window == review &&
           context.foreground.target().window == review;
}

}  // namespace

void emit_button_result(EventSink& events, const std::string& text) {
    (void)events.emit_to("main", PageEvent::button_result, compact_json(nlohmann::json(text)));
}

std::string review_open_payload(const HudState& state, const std::string& scene,
                                std::uint64_t id) {
    nlohmann::ordered_json payload;
    payload["state"] = nlohmann::ordered_json::parse(hud_state_json(state));
    payload["scene"] = scene;
    payload["id"] = id;
    return compact_json(payload);
}

std::uint64_t open_review(DictationContext& context, const HudState& state,
                          const std::string& scene, PendingReview review) {
    const std::uint64_t id = context.review.offer(std::move(review));
    (void)context.events.emit_to("review", PageEvent::review_open, review_open_payload(state, scene, id));
    context.hud.place_window(PopupWindow::review, kReviewWidth, kReviewHeight);
    // The window is shown on the UI thread without waiting for it; a focus
    // request that reached the window manager before the window did is
    // lost, so one that failed is made once more.
    const WindowId window = context.review_window;
    if (!context.foreground.focus(window)) (void)context.foreground.focus(window);
    return id;
}

void deliver(DictationContext& context, const Settings& settings, RunHud& hud,
             const FinishedText& finished, const ForegroundTarget& target, bool insert,
             HistoryEntry entry, const std::atomic<bool>& cancel, const std::function<void()>& text_in) {
    if (!insert) {
        emit_button_result(context.events, finished.text);
        HudState state = finished.note
                             ? make_hud_state(HudPhase::warn, finished.mode, finished.text, *finished.note)
                             : make_hud_state(HudPhase::done, finished.mode, finished.text, "已识别");
        state = set_hud_raw(std::move(state), finished.hud_raw);
        const auto shown_for = state.raw.empty() ? kButtonHudTime : kButtonRawHudTime;
        hud.show_for(std::move(state), shown_for);
        context.history.record(entry);
        return;
    }

    const InsertMethod method = insertion_method(finished.rule, settings);
    if (!offered_for_review(settings.insert.apply_mode.value()) || into_review_window(context, target)) {
        // The row goes in as soon as the text has: the wait to put the user's
        // clipboard back comes after it, and a quit may end the process there.
        bool recorded = false;
        auto record_sent = [&] {
            if (cancel.load()) return;  // the row below says so
            // The hotkey first: the row costs a write to disk.
            if (text_in) text_in();
            context.history.record(entry);
            recorded = true;
        };
        InsertOutcome outcome =
            context.inserter.insert_text(settings, finished.mode, method, finished.text,
                                         finished.hud_raw, finished.note, cancel, record_sent);
        if (recorded) return;
        if (outcome.kind == InsertOutcome::Kind::failed) {
            entry.status = "error";
            entry.error = outcome.error;
        } else if (cancel.load()) {
            // Cancelled while the text went in: whatever reached the program,
            // the user asked for nothing, and the row must not say "ok".
            entry.status = "error";
            entry.error = "已取消";
        }
        context.history.record(entry);
        return;
    }

    hud.hide();
    context.history.record(entry);
    if (cancel.load()) return;
    HudState state = make_hud_state(HudPhase::done, finished.mode, finished.text,
                                    finished.note.value_or(""));
    state = set_hud_raw(std::move(state), finished.hud_raw);
    open_review(context, state, finished.scene,
                PendingReview{target, method, finished.mode});
}

}  // namespace vornask
