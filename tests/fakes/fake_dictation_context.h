#pragma once
// The dictation context on the scripted desktop: settings from a function,
// logged out, services that fail, a history that keeps nothing, a HUD, the
// inserter, the selection reader and the review slot over the fakes, and the
// page events in a sink of the caller's.
#include <functional>
#include <memory>

#include "dictation/dictation_context.h"
#include "fakes/fake_desktop.h"
#include "support/recording_event_sink.h"

namespace vornask {

class OfflineServices final : public Login, public RemoteServices, public HistoryWriter {
public:
    std::optional<std::string> token() const override { return std::nullopt; }
    BuiltinServices builtin_services() const override { return {}; }
    Result<std::string> upload(const SttEndpoint&, std::span<const std::int16_t>,
                               const std::atomic<bool>&) override {
        return fail("识别服务不可用");
    }
    Result<LiveStream> start_live(const SttEndpoint&, LiveTextCallback) override {
        return fail("实时识别不可用");
    }
    LiveFinisher live_finisher() override {
        return [](LiveStream, const std::function<bool()>&) { return live_failure("实时识别不可用"); };
    }
    Result<std::string> chat(const LlmSettings&, std::string_view, std::string_view,
                             const std::atomic<bool>&) override {
        return fail("大模型不可用");
    }
    void record(const HistoryEntry&) override {}
    std::int64_t unix_ms() const override { return 1'700'000'000'000; }
};

class FunctionSettings final : public SettingsSource {
public:
    explicit FunctionSettings(std::function<Settings()> read) : read_(std::move(read)) {}
    Settings settings_copy() const override { return read_(); }

private:
    std::function<Settings()> read_;
};

struct FakeDictationDesktop {
    // The HUD reports to `hud_events` when given, else to a sink of its own.
    // The context tells the time by `context_clock` when given (a controller
    // thread needs one that runs at the steady clock's pace), else by the
    // scripted one. It reaches the recognisers and the language model through
    // `remote` when given, else through services that fail.
    FakeDictationDesktop(std::function<Settings()> settings, EventSink& events, HotkeyStateCell& hotkeys,
                         AudioBackend& audio, EventSink* hud_events = nullptr, Clock* context_clock = nullptr,
                         RemoteServices* remote = nullptr)
        : settings(std::move(settings)),
          hud(hud_events ? *hud_events : own_hud_events, hud_platform, clock, clock),
          context{this->settings, services, remote ? *remote : services, services, events,
                  context_clock ? *context_clock : clock, hud, foreground, inserter, selection_reader, review,
                  platform, cues, windows, hotkeys, keys, audio} {}

    FunctionSettings settings;
    OfflineServices services;
    FakeClock clock;
    FakeInsertionPlatform platform{clock};
    FakeHudPlatform hud_platform;
    FakeCuePlayer cues;
    FakeWindowList windows;
    RecordingEventSink own_hud_events;
    Hud hud;
    ClipboardWork clipboard{platform, clock};
    Foreground foreground{platform};
    Inserter inserter{clipboard, foreground, hud, cues};
    SelectedTextReader selection_reader{clipboard, foreground};
    ReviewSlot review{inserter, foreground, hud, clock};
    NoPhysicalKeys keys;
    DictationContext context;
};

}  // namespace vornask
