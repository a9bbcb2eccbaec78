/*
 * Builds the scripted steps of one dictation as plain data, along with the history row that
 * belongs to it. Everything derives from the cycle number, so runs given the same number replay
 * identical texts, levels and delays. The step list and the row draw on the same sentence helpers,
 * which keeps the history's text in agreement with the result the pages were sent. Nothing here
 * waits or sends: the caller honours each step's delay and carries it out in list order.
 */
#include "dictation_cycle.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "dictation/hud_state.h"
#include "dictation/processing_delivery.h"

namespace vornask {

namespace {

constexpr const char* kSentences[] = {
    "明天下午四点开会，记得带上季度报表",
    "把登录页面的按钮放到右下角，颜色跟着主题走",
    "好的，收到，我晚点回复你",
    "这个问题我们周五再讨论一下",
};

CycleStep emit(PageEvent event, std::string payload, std::optional<std::string> window, int delay_ms) {
    return {CycleStep::Kind::emit, event, std::move(payload), std::move(window), delay_ms};
}

// The event is only a filler here; the kind alone says what to do.
CycleStep act(CycleStep::Kind kind, int delay_ms) { return {kind, PageEvent{}, "", std::nullopt, delay_ms}; }

// As the level meter words it: the shortest text of the float.
std::string level_text(int n, int k) {
    // Stays from 0 up to 96/97: n = 1, k = 2 gives 59/97, about 0.61. As 97 is prime, no level
    // repeats within a cycle's 24.
    const float level = static_cast<float>((n * 37 + k * 11) % 97) / 97.0f;
    char text[32];
    // to_chars writes no terminating zero, so the string is cut at the returned end.
    const auto written = std::to_chars(text, text + sizeof text, level);
    return std::string(text, written.ptr);
}


// The number keeps texts distinct although the sentences recur every four cycles: n = 5 takes the
// second sentence and ends in 第5次.
std::string sentence_of(int n) { return std::string(kSentences[n % 4]) + "，第" + std::to_string(n) + "次"; }
std::string raw_of(int n) { return "嗯，那个，" + sentence_of(n); }
bool polished(int n) { return n % 2 == 1; }

}  // namespace

std::vector<CycleStep> dictation_cycle(int n) {
    const std::string sentence = sentence_of(n);
    const std::string raw = raw_of(n);
    const bool is_polished = polished(n);
    // A review cycle has an odd number, so its text is also a polished one.
    const bool review = n % 10 == 9;
    std::vector<CycleStep> steps;
    steps.push_back(act(CycleStep::Kind::show_hud, 0));
    const RecordingMode dictation = RecordingMode::dictation;
    steps.push_back(
        emit(PageEvent::hud_state, hud_state_json(make_hud_state(HudPhase::recording, dictation, "", "")), "hud", 0));
    for (int k = 0; k < kLevelsPerCycle; ++k) {
        steps.push_back(emit(PageEvent::audio_level, level_text(n, k), "hud", 3));
        // The running transcript, twice a recording, to every window.
        if (k == kLevelsPerCycle / 2 || k == kLevelsPerCycle - 1) {
            // Nine bytes are three characters, as each sentence starts with three-byte UTF-8
            // characters; a new sentence must too, or the cut could split one.
            const std::string heard = k == kLevelsPerCycle - 1 ? raw : "嗯，那个，" + sentence.substr(0, 9);
            steps.push_back(emit(PageEvent::hud_transcript, compact_json(nlohmann::json(heard)), std::nullopt, 0));
        }
    }
    steps.push_back(emit(PageEvent::hud_state,
                         hud_state_json(make_hud_state(HudPhase::working, dictation, "", "识别中…")), "hud", 5));
    if (is_polished)
        steps.push_back(emit(PageEvent::hud_state,
                             hud_state_json(make_hud_state(HudPhase::working, dictation, raw, "润色中…")), "hud", 5));
    HudState done = make_hud_state(HudPhase::done, dictation, is_polished ? sentence : raw, "已输入");
    if (is_polished) done = set_hud_raw(std::move(done), raw);
    // The result goes either to the review window or to the HUD, which otherwise stays on its
    // working state until hidden.
    if (review) {
        steps.push_back(
            emit(PageEvent::review_open, review_open_payload(done, "", static_cast<std::uint64_t>(n)), "review", 5));
        steps.push_back(act(CycleStep::Kind::show_review, 0));
    } else {
        steps.push_back(emit(PageEvent::hud_state, hud_state_json(done), "hud", 5));
    }
    steps.push_back(emit(PageEvent::history_updated, "null", std::nullopt, 5));
    // The HUD stays a moment with the result (the diff plays meanwhile).
    steps.push_back(act(CycleStep::Kind::hide_hud, 25));
    steps.push_back(emit(PageEvent::hud_hidden, "null", "hud", 0));
    // The review opened in cycle 9 stays up until cycle 10 ends, so a checkpoint after 200 cycles
    // still finds it shown.
    if (n % 10 == 0 && n > 0) steps.push_back(act(CycleStep::Kind::hide_review, 0));
    return steps;
}

nlohmann::json history_row(int n) {
    // A minute apart, from a fixed day, so every run shows the same list.
    constexpr std::int64_t kFirst = 1'760'000'000'000;
    // Widened before multiplying, since an int product would overflow from n = 35792.
    return {{"id", n + 1},          {"createdAt", kFirst + std::int64_t{n} * 60'000},
            {"mode", "dictation"},  {"appExe", "gedit"},
            {"rawText", raw_of(n)}, {"finalText", polished(n) ? sentence_of(n) : raw_of(n)},
            {"selection", ""},      {"audioMs", 1000},
            {"sttMs", 300},         {"llmMs", polished(n) ? 800 : 0},
            {"status", "ok"},       {"error", ""}};
}

int messages_in_cycle(int n) {
    int count = 0;
    // An even cycle gives 31, an odd one 32 for its extra working state.
    for (const CycleStep& step : dictation_cycle(n)) count += step.kind == CycleStep::Kind::emit;
    return count;
}

}  // namespace vornask
