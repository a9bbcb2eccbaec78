#pragma once
// What the recording controller reaches outside itself: the settings in
// force, the login and its realtime sessions, the HUD, the cues, the focused
// window, the microphones and the keyboard hook. The program's owner builds
// it once and it outlives every thread that uses it; tests hand in fakes.
// Every member is there: a desktop that lacks a facility hands in an object
// that answers with the failure.
#include <cstdint>
#include <optional>
#include <string>

#include "account/account.h"
#include "audio/audio_capture.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "dictation/hud.h"
#include "dictation/insertion.h"
#include "hotkey/hook_engine.h"
#include "hotkey/hook_state.h"
#include "settings/settings.h"
#include "speech/endpoint.h"
#include "speech/live_stream.h"

namespace vornask {

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // A full copy of the settings in force; a worker keeps its copy for the
    // whole of its work.
    virtual Settings settings_copy() const = 0;
};

class Login {
public:
    virtual ~Login() = default;
    // The login token of the builtin services; none when logged out.
    virtual std::optional<std::string> token() const = 0;
    // As the server last reported them.
    virtual BuiltinServices builtin_services() const = 0;
};

// Realtime recognition sessions.
class LiveSessions {
public:
    virtual ~LiveSessions() = default;
    // The session for `endpoint`; `on_text` hears its running text.
    virtual Result<LiveStream> start_live(const SttEndpoint& endpoint, LiveTextCallback on_text) = 0;
};

// A system that cannot say which keys are held: every key counts as up, so
// a hotkey held long without news counts as released unseen.
class NoPhysicalKeys final : public PhysicalKeys {
public:
    bool key_is_down(std::uint16_t) const override { return false; }
};

struct DictationContext {
    SettingsSource& settings;
    Login& login;
    LiveSessions& live;
    // The pages: "button-finished" and the microphone's level.
    EventSink& events;
    Hud& hud;
    // The focused window and the insertion of text.
    Insertion& insertion;
    CuePlayer& cues;
    HotkeyStateCell& hotkeys;
    const PhysicalKeys& keys;
    AudioBackend& audio;
};

}  // namespace vornask
