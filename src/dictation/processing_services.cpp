/*
 * Binds the long-lived objects of the program into the bundle of calls and references that a
 * processing run works through. Settings, token and service flags are fetched anew at each call,
 * so a change made between two calls is seen by the later one.
 */
#include "dictation/processing_services.h"

#include <chrono>

#include "account/account.h"
#include "dictation/dictation_context.h"
#include "dictation/dictation.h"
#include "history/history_db.h"
#include "llm/polish.h"
#include "speech/batch.h"

namespace vornask {

namespace {

// A system clock set before 1970 gives a negative count, which becomes 0: -5000 ms is returned as
// 0.
std::int64_t unix_ms_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace

ProcessingServices real_processing_services(Account& account, SettingsSource& settings, HistoryDb& history,
                                            Dictation& dictation,
                                            EventSink& events,
                                            std::function<WindowId()> review_window) {
    // Initialisers must keep the order of the struct's fields. The lambdas hold references, so the
    // arguments must outlive the bundle; HUD, insertion and cues are looked up once, here.
    return ProcessingServices{
        .settings = [&settings] { return settings.settings_copy(); },
        .token = [&account] { return account.current_token(); },
        .builtin_services = [&account] { return account.builtin_services(); },
        .upload = [&account](const SttEndpoint& endpoint, std::span<const std::int16_t> samples) {
            return transcribe_upload(account, endpoint, samples);
        },
        .finish_live =
            [](LiveStream live, const std::function<bool()>& cancelled) {
                // Captures nothing, since the waiting thread may outlive the run.
                return finish_live_stream(std::move(live), cancelled);
            },
        .chat = [&account](const LlmSettings& llm, std::string_view system, std::string_view user) {
            return chat_completion(account, llm, system, user);
        },
        .record_history =
            [&history, &events](const HistoryEntry& entry, std::uint32_t limit) {
                record_history(history, limit, entry, events);
            },
        .wall_ms = unix_ms_now,
        .review_window = std::move(review_window),
        .hud = dictation.hud(),
        .insertion = dictation.insertion(),
        .cues = dictation.desktop().cues,
        .events = events,
        .clock = system_clock(),
    };
}

}  // namespace vornask
