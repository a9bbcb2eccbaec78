/*
 * Produces the timed steps of one simulated recording lazily, as a small state machine behind a
 * queue. next() hands out the queue's front and calls fill() only when the queue is empty; fill()
 * then adds the steps of the current phase and moves the phase on when that is done. Level reports
 * drive the recording phase: a report's index gives its time, and the time gives the sentence and
 * how much of it is heard. Finished sentences gather in finals_, which the closing steps show as
 * the result.
 */
#include "long_recording.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "dictation/hud_state.h"

namespace vornask {

namespace {

using std::chrono::microseconds;
using namespace std::chrono_literals;

// What the user says, sentence after sentence from different places in it.
constexpr const char* kSpeech =
    "明天下午四点开会记得带上季度报表把登录页面的按钮放到右下角颜色跟着主题走好的收到我晚点回复你"
    "这个问题我们周五再讨论一下新版本的安装包已经上传到服务器请大家抽空试一试有问题随时反馈给我";

constexpr microseconds kSentence = kSentenceSpoken + kSentencePause;

// Splits UTF-8 by the lead byte: 明 starts with 0xE6, so three bytes are taken. The text must be
// valid and start on a character, since a stray continuation byte would count as a two-byte lead.
std::vector<std::string> split_characters(std::string_view text) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.emplace_back(text.substr(i, size));
        i += size;
    }
    return characters;
}

// An empty window sends the event to every window, as for the transcript and the history refresh;
// "hud" names the one that gets it.
CycleStep emit(PageEvent event, std::string payload, std::optional<std::string> window) {
    return {CycleStep::Kind::emit, event, std::move(payload), std::move(window), 0};
}

CycleStep act(CycleStep::Kind kind) { return {kind, PageEvent{}, "", std::nullopt, 0}; }

// As the level meter words it: the shortest text of the float; low in the
// pauses between sentences.
std::string level_text(int k, bool speaking) {
    // Spoken levels run from 0.3 to about 0.92 (0.3 + 60/97). The multiplier scatters neighbours:
    // k = 0 gives 0.3, k = 1 about 0.68.
    const float level = speaking ? 0.3f + static_cast<float>((k * 37) % 61) / 97.0f : 0.02f;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, level);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(text, written.ptr);
}

}  // namespace

LongRecording::LongRecording(Road road, int n, microseconds length)
    : road_(road), n_(n), length_(length), characters_(split_characters(kSpeech)) {}

std::optional<TimedStep> LongRecording::next() {
    // Outside the over phase fill() adds at least one step, so a queue still empty after it means
    // the recording has ended.
    if (ready_.empty()) fill();
    if (ready_.empty()) return std::nullopt;
    TimedStep step = std::move(ready_.front());
    ready_.pop_front();
    return step;
}

void LongRecording::fill() {
    switch (phase_) {
    case Phase::start: {
        ready_.push_back({0us, act(CycleStep::Kind::show_hud)});
        const HudState recording = make_hud_state(HudPhase::recording, RecordingMode::dictation, "", "");
        ready_.push_back({0us, emit(PageEvent::hud_state, hud_state_json(recording), "hud")});
        phase_ = Phase::recording;
        return;
    }
    case Phase::recording:
        if (kLevelPeriod * levels_ < length_) level_and_transcript();
        else ending();
        return;
    case Phase::over: return;
    }
}

// The start depends only on the sentence and the recording, so a longer prefix extends a shorter
// one and partials grow in place. Sentence 2 of recording 1 starts at character 2 * 7 + 1 * 3 =
// 17; the index wraps at the end of the speech.
std::string LongRecording::sentence_prefix(int sentence, int characters) const {
    std::string text;
    const std::size_t first = static_cast<std::size_t>(sentence) * 7 + static_cast<std::size_t>(n_) * 3;
    for (int i = 0; i < characters; ++i) text += characters_[(first + static_cast<std::size_t>(i)) % characters_.size()];
    return text;
}

void LongRecording::level_and_transcript() {
    const int k = levels_++;
    // With a period of 52,631 µs, report 153 falls at 8,052,543 µs: sentence 0, past its 8 s, so
    // already in the pause.
    const microseconds at = kLevelPeriod * k;
    const int sentence = static_cast<int>(at / kSentence);
    const microseconds into = at % kSentence;
    const bool speaking = into < kSentenceSpoken;
    ready_.push_back({at, emit(PageEvent::audio_level, level_text(k, speaking), "hud")});

    // The characters a sentence has grown to by the time of its last partial.
    constexpr int kSentenceCharacters = static_cast<int>(kSentenceSpoken / (kLevelPeriod * kLevelsPerPartial)) + 1;
    std::optional<std::string> heard;
    // Report 152 comes at 7,999,912 µs and gives 38 + 1 = 39 characters, as many as the final
    // result; no partial is longer than that.
    if (speaking && k % kLevelsPerPartial == 0) {
        const int characters = static_cast<int>(into / (kLevelPeriod * kLevelsPerPartial)) + 1;
        heard = finals_ + sentence_prefix(sentence, characters);
    } else if (!speaking && said_ < sentence) {
        // The first report in a pause closes the sentence; said_ keeps the later ones from adding
        // it again. finals_ grows on the batch road too, because ending() needs it there.
        said_ = sentence;
        finals_ += sentence_prefix(sentence, kSentenceCharacters);
        heard = finals_;
    }
    // The batch road uploads the same speech at the end and shows nothing meanwhile.
    if (heard && road_ == Road::realtime) {
        ++transcripts_;
        ready_.push_back({at, emit(PageEvent::hud_transcript, compact_json(nlohmann::json(*heard)), std::nullopt)});
    }
}

void LongRecording::ending() {
    const RecordingMode dictation = RecordingMode::dictation;
    // A 60 s recording shows working at 60.000 s, done at 60.005 s, the history refresh at 60.010
    // s and the hide at 60.035 s.
    microseconds at = length_;
    ready_.push_back(
        {at, emit(PageEvent::hud_state, hud_state_json(make_hud_state(HudPhase::working, dictation, "", "识别中…")), "hud")});
    at += 5ms;
    ready_.push_back(
        {at, emit(PageEvent::hud_state, hud_state_json(make_hud_state(HudPhase::done, dictation, finals_, "已输入")), "hud")});
    at += 5ms;
    ready_.push_back({at, emit(PageEvent::history_updated, "null", std::nullopt)});
    // The HUD stays a moment with the result.
    at += 25ms;
    ready_.push_back({at, act(CycleStep::Kind::hide_hud)});
    ready_.push_back({at, emit(PageEvent::hud_hidden, "null", "hud")});
    phase_ = Phase::over;
}

}  // namespace vornask
