#pragma once
// The recording controller's context on the scripted desktop: settings from
// a function, logged out, no realtime sessions, a HUD and an insertion over
// the fakes, and the page events in a sink of the caller's.
#include <functional>
#include <memory>

#include "dictation/dictation_context.h"
#include "fakes/fake_desktop.h"
#include "support/recording_event_sink.h"

namespace vornask {

class FakeLogin final : public Login, public LiveSessions {
public:
    std::optional<std::string> token() const override { return std::nullopt; }
    BuiltinServices builtin_services() const override { return {}; }
    Result<LiveStream> start_live(const SttEndpoint&, LiveTextCallback) override {
        return fail("实时识别不可用");
    }
};

class FunctionSettings final : public SettingsSource {
public:
    explicit FunctionSettings(std::function<Settings()> read) : read_(std::move(read)) {}
    Settings settings_copy() const override { return read_(); }

private:
    std::function<Settings()> read_;
};

struct FakeDictationDesktop {
    FakeDictationDesktop(std::function<Settings()> settings, EventSink& events, HotkeyStateCell& hotkeys,
                         AudioBackend& audio)
        : settings(std::move(settings)),
          context{this->settings, login, login, events, hud, insertion, cues, hotkeys, keys, audio} {}

    FunctionSettings settings;
    FakeLogin login;
    FakeClock clock;
    FakeInsertionPlatform platform{clock};
    FakeHudPlatform hud_platform;
    FakeCuePlayer cues;
    // The HUD's own events, apart from the pages' ones.
    RecordingEventSink hud_events;
    Hud hud{hud_events, hud_platform, clock};
    Insertion insertion{platform, clock, hud, cues};
    NoPhysicalKeys keys;
    DictationContext context;
};

}  // namespace vornask
