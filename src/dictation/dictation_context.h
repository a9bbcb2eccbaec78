#pragma once
// Everything the dictation pipeline reaches outside itself: the settings in
// force, the login, the recognisers and the language model, the history, the
// desktop, the microphones and the keyboard hook. The program's owner builds
// it once and it outlives every thread that uses it; tests hand in fakes.
// Every member is there: a desktop that lacks a facility hands in an object
// that answers with the failure.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "account/account.h"
#include "audio/audio_capture.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/hud.h"
#include "dictation/foreground.h"
#include "dictation/inserter.h"
#include "dictation/process_query.h"
#include "dictation/review.h"
#include "dictation/selected_text_reader.h"
#include "dictation/window_list.h"
#include "history/history_entry.h"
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

// Waits for a realtime session's outcome after sending its end marker,
// asking `cancelled` every 100 ms. It may run on a thread that outlives the
// run that started it, so it holds whatever it needs itself.
using LiveFinisher = std::function<LiveOutcome(LiveStream, const std::function<bool()>& cancelled)>;

// The recognisers and the language model. A request is given up within
// moments of its `cancel` being set: the run that asked has been cancelled
// or dropped, and what the request gives is of no use to it.
class RemoteServices {
public:
    virtual ~RemoteServices() = default;
    // One upload of 16 kHz samples: the trimmed transcript or a finished message.
    virtual Result<std::string> upload(const SttEndpoint& endpoint, std::span<const std::int16_t> samples,
                                       const std::atomic<bool>& cancel) = 0;
    // The realtime session for `endpoint`; `on_text` hears its running text.
    virtual Result<LiveStream> start_live(const SttEndpoint& endpoint, LiveTextCallback on_text) = 0;
    virtual LiveFinisher live_finisher() = 0;
    // One chat request: the cleaned answer or a finished message.
    virtual Result<std::string> chat(const LlmSettings& llm, std::string_view system, std::string_view user,
                                     const std::atomic<bool>& cancel) = 0;
};

class HistoryWriter {
public:
    virtual ~HistoryWriter() = default;
    // Writes one row, keeping as many rows as the settings say at that moment
    // (the user may lower the limit while a dictation is still processed),
    // and tells the pages.
    virtual void record(const HistoryEntry& entry) = 0;
    // Unix time in milliseconds, which rows are stamped with.
    virtual std::int64_t unix_ms() const = 0;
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
    RemoteServices& remote;
    HistoryWriter& history;
    // The pages: "button-finished", the review's and the record button's
    // results, the microphone's level.
    EventSink& events;
    Clock& clock;
    Hud& hud;
    // The focused window and the processes behind windows.
    Foreground& foreground;
    // Puts finished text into the focused program.
    Inserter& inserter;
    // Command mode's reading of the selected text.
    SelectedTextReader& selection;
    // The text waiting in the review window.
    ReviewSlot& review;
    // The processes behind windows, for the pages' list of running programs.
    // The clipboard and the keys are no member's: only the inserter and the
    // selection reader reach them, each through its turn at the clipboard.
    ProcessQuery& processes;
    CuePlayer& cues;
    WindowList& windows;
    HotkeyStateCell& hotkeys;
    const PhysicalKeys& keys;
    AudioBackend& audio;
    // The review window's own window id (0 when it has none).
    WindowId review_window = 0;
};

}  // namespace vornask
