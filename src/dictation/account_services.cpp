/*
 * Connects the dictation code to the account, the recognisers, the language model and the history.
 * AccountServices forwards each request with the account it was built on, and HistoryRecorder adds
 * the current settings and the event sink to each entry. Both hold references, so what they were
 * given must outlive them.
 */
#include "dictation/account_services.h"

#include <chrono>

#include "llm/polish.h"
#include "speech/batch.h"

namespace vornask {

std::optional<std::string> AccountServices::token() const { return account_.current_token(); }

BuiltinServices AccountServices::builtin_services() const { return account_.builtin_services(); }

Result<std::string> AccountServices::upload(const SttEndpoint& endpoint, std::span<const std::int16_t> samples,
                                            const std::atomic<bool>& cancel) {
    return transcribe_upload(account_, endpoint, samples, &cancel);
}

Result<LiveStream> AccountServices::start_live(const SttEndpoint& endpoint, LiveTextCallback on_text) {
    return start_live_stream(account_, endpoint, std::move(on_text));
}

LiveFinisher AccountServices::live_finisher() {
    // Captures nothing, so the finisher stays usable after this object is gone.
    return [](LiveStream live, const std::function<bool()>& cancelled) {
        return finish_live_stream(std::move(live), cancelled);
    };
}

Result<std::string> AccountServices::chat(const LlmSettings& llm, std::string_view system, std::string_view user,
                                          const std::atomic<bool>& cancel) {
    return chat_completion(account_, llm, system, user, &cancel);
}

void HistoryRecorder::record(const HistoryEntry& entry) {
    // The limit is read anew for each entry, so a changed setting applies from the next one.
    record_history(db_, settings_.settings_copy().general.history_limit, entry, events_);
}

std::int64_t HistoryRecorder::unix_ms() const {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A system clock set before 1970 would give a negative count; it becomes 0.
    return ms < 0 ? 0 : ms;
}

}  // namespace vornask
