#pragma once
// Everything a processing run reaches outside itself, handed in by the owner:
// the recognisers, the language model, the login, the history writer, the
// HUD, the insertion, the pages and the clocks. Tests hand in fakes; the
// program hands in `real_processing_services`. The owner keeps it alive for
// as long as runs may be going.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/result.h"
#include "dictation/clock.h"
#include "dictation/foreground_target.h"
#include "dictation/hud.h"
#include "dictation/insertion.h"
#include "history/history_entry.h"
#include "settings/settings.h"
#include "speech/endpoint.h"
#include "speech/live_stream.h"

namespace vornask {

class Account;
class HistoryDb;
class SettingsSource;
class Dictation;

struct ProcessingServices {
    // A full copy of the settings in force.
    std::function<Settings()> settings;
    // The login token of the builtin services; none when logged out.
    std::function<std::optional<std::string>()> token;
    // The builtin services as the server last reported them; unreported
    // when not given.
    std::function<BuiltinServices()> builtin_services;
    // One upload of 16 kHz samples: the trimmed transcript or a finished message.
    std::function<Result<std::string>(const SttEndpoint&, std::span<const std::int16_t>)> upload;
    // Sends the end marker and waits for the stream's outcome, asking
    // `cancelled` every 100 ms. May run on a thread that outlives the run, so
    // whatever it captures must live as long as the program.
    std::function<LiveOutcome(LiveStream, const std::function<bool()>& cancelled)> finish_live;
    // One chat request: the cleaned answer or a finished message.
    std::function<Result<std::string>(const LlmSettings&, std::string_view system,
                                      std::string_view user)>
        chat;
    // Writes one row, keeping `limit` rows, and tells the pages.
    std::function<void(const HistoryEntry&, std::uint32_t limit)> record_history;
    // Unix time in milliseconds.
    std::function<std::int64_t()> wall_ms;
    // The review window's own window id (0 when it has none).
    std::function<WindowId()> review_window;

    Hud& hud;
    Insertion& insertion;
    CuePlayer& cues;
    EventSink& events;
    Clock& clock;
};

// The program's own services: `account`'s HTTP client behind the
// recognisers and the language model, its login and service flags, the
// settings in force, `history`, and the pipeline's HUD and insertion.
// `review_window` is read at each review.
ProcessingServices real_processing_services(Account& account, SettingsSource& settings, HistoryDb& history,
                                            Dictation& dictation,
                                            EventSink& events,
                                            std::function<WindowId()> review_window);

}  // namespace vornask
