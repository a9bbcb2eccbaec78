#pragma once
// A processing run on the scripted desktop: recognisers, the language model,
// the login and the history writer answer as each test scripts them.
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desk.h"
#include "dictation/processing.h"
#include "fakes/fake_audio_capture.h"
#include "support/thread_names.h"

namespace vornask {

// How long a processing test waits for a run that went on elsewhere (a
// thread, a held service): only a limit against a hang, never the verdict.
inline constexpr std::chrono::seconds kSafety{20};

// What the realtime stream answers. Shared with the final pass's waiter,
// which may outlive the test.
struct LiveScript {
    std::mutex mutex;
    // None: the stream never answers; the wait ends when it is given up, or
    // fails the test after a safety limit.
    std::optional<LiveOutcome> outcome;
    int finishes = 0;
    bool given_up = false;
    // The name of the thread the last wait ran on.
    std::string finished_on;
};

// 16 kHz samples of `ms` milliseconds.
inline RecordingSamples tone(std::size_t ms, double amplitude) {
    RecordingSamples samples(ms * 16);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * std::sin(i * 0.1));
    return samples;
}

// A fifth of silence, then a loud tone: the analysis hears a voice.
inline RecordedAudio speech(std::size_t ms = 1000, std::string device = "USB 麦克风") {
    RecordingSamples samples = tone(ms, 8000);
    std::fill(samples.begin(), samples.begin() + samples.size() / 5, 0);
    return {std::move(samples), std::move(device), std::nullopt};
}

// Loud but even throughout: no voice, yet past the silence gate.
inline RecordedAudio steady_hum(std::size_t ms = 1000) {
    return {tone(ms, 3000), "USB 麦克风", std::nullopt};
}

struct ProcessingDesk : Desk, SettingsSource, Login, RemoteServices, HistoryWriter {
    ProcessingDesk() {
        settings.stt.provider = SpeechProvider::siliconflow;
        settings.llm.provider = LlmProvider::custom;
        settings.llm.base_url = "http://127.0.0.1:9/v1";
        settings.llm.model = "m";
        platform.user_copies_text(Selection::clipboard, "用户的剪贴板");
    }

    std::shared_ptr<LiveScript> live = std::make_shared<LiveScript>();
    Result<std::string> upload_reply = std::string("今天天气不错");
    int uploads = 0;
    std::function<void()> during_upload = [] {};
    Result<std::string> chat_reply = std::string("今天天气不错。");
    std::vector<std::pair<std::string, std::string>> chat_requests;
    std::function<void()> during_chat = [] {};
    std::optional<std::string> login_token;
    BuiltinServices reported_services;
    std::vector<HistoryEntry> rows;
    std::function<void()> after_row = [] {};
    WindowId review_window = 0x4400001;
    CancelFlag run_cancel = std::make_shared<std::atomic<bool>>(false);
    // None: nothing drops the run.
    std::shared_ptr<DeliveryClaim> claim;
    // Called as the run's TextInserted would be sent.
    std::function<void()> text_in;

    // SettingsSource, Login
    Settings settings_copy() const override { return settings; }
    std::optional<std::string> token() const override { return login_token; }
    BuiltinServices builtin_services() const override { return reported_services; }

    // RemoteServices
    Result<std::string> upload(const SttEndpoint&, std::span<const std::int16_t>,
                               const std::atomic<bool>&) override {
        ++uploads;
        clock.advance(std::chrono::milliseconds(300));
        during_upload();
        return upload_reply;
    }
    Result<LiveStream> start_live(const SttEndpoint&, LiveTextCallback) override {
        return fail("实时识别不可用");
    }
    LiveFinisher live_finisher() override {
        return [script = live](LiveStream, const std::function<bool()>& cancelled) {
            {
                std::lock_guard lock(script->mutex);
                ++script->finishes;
                script->finished_on = this_thread_name();
                if (script->outcome) return *script->outcome;
            }
            // Only a limit against a hang: a wait never given up is a
            // fault, reported as one.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!cancelled()) {
                if (std::chrono::steady_clock::now() > until) {
                    ADD_FAILURE() << "the realtime stream's wait was never given up";
                    return live_failure("never given up");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::lock_guard lock(script->mutex);
            script->given_up = true;
            return live_failure("已取消");
        };
    }
    Result<std::string> chat(const LlmSettings&, std::string_view system, std::string_view user,
                             const std::atomic<bool>&) override {
        chat_requests.emplace_back(system, user);
        clock.advance(std::chrono::milliseconds(400));
        during_chat();
        return chat_reply;
    }

    // HistoryWriter
    void record(const HistoryEntry& entry) override {
        rows.push_back(entry);
        (void)events.emit_all(PageEvent::history_updated, "null");
        after_row();
    }
    std::int64_t unix_ms() const override { return 1'700'000'000'000; }

    // What a run reaches; the controller's parts are never used here.
    FakeWindowList windows;
    HotkeyStateCell hotkeys;
    NoPhysicalKeys keys;
    FakeAudioBackend audio;
    DictationContext context{*this, *this, *this, *this, events, clock, hud,
                             foreground, inserter, selection_reader, review_slot, platform,
                             cues, windows, hotkeys, keys, audio, review_window};

    // The one rule, naming the target program.
    AppRule& only_rule(std::string name) {
        AppRule rule = default_app_rule();
        rule.name = std::move(name);
        rule.apps = platform.target.exe_name;
        settings.rules = {rule};
        return settings.rules[0];
    }

    void live_answers(LiveOutcome outcome) {
        std::lock_guard lock(live->mutex);
        live->outcome = std::move(outcome);
    }

    static LiveStream stream() {
        auto [outcome_tx, outcome_rx] = make_channel<LiveOutcome>();
        auto [audio_tx, audio_rx] = make_channel<AudioItem>();
        return LiveStream{std::move(outcome_rx), std::chrono::milliseconds(5000), std::move(audio_tx)};
    }

    void run(std::optional<RecordedAudio> audio = speech(), bool insert = true,
             RecordingMode mode = RecordingMode::dictation, std::optional<LiveStream> stream = std::nullopt) {
        process_segment(context, mode, std::move(audio), std::move(stream), platform.target,
                        insert, run_cancel, claim.get(), text_in);
    }

    void command(std::optional<RecordedAudio> audio = speech()) { run(std::move(audio), true, RecordingMode::command); }

    // What the controller does on Esc: the flag first, then its notice.
    void press_esc() {
        run_cancel->store(true);
        hud.show_for(make_hud_state(HudPhase::warn, RecordingMode::dictation, "", "已取消"), std::chrono::milliseconds(700));
    }

    std::vector<std::string> event_names(std::string_view window) const {
        std::vector<std::string> names;
        for (const RecordedEvent& event : events.events())
            if (event.window == window) names.push_back(event.name);
        return names;
    }
};

}  // namespace vornask
