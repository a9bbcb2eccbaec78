#pragma once
// The program's own services behind the dictation context: the Vornask
// account's login, its HTTP client for the recognisers and the language
// model, and the history file.
#include "account/account.h"
#include "dictation/dictation_context.h"
#include "history/history_db.h"

namespace vornask {

class AccountServices final : public Login, public RemoteServices {
public:
    explicit AccountServices(Account& account) : account_(account) {}

    std::optional<std::string> token() const override;
    BuiltinServices builtin_services() const override;

    Result<std::string> upload(const SttEndpoint& endpoint, std::span<const std::int16_t> samples,
                               const std::atomic<bool>& cancel) override;
    Result<LiveStream> start_live(const SttEndpoint& endpoint, LiveTextCallback on_text) override;
    LiveFinisher live_finisher() override;
    Result<std::string> chat(const LlmSettings& llm, std::string_view system, std::string_view user,
                             const std::atomic<bool>& cancel) override;

private:
    Account& account_;
};

// Rows go to `db`; each one tells the pages through `events`.
class HistoryRecorder final : public HistoryWriter {
public:
    HistoryRecorder(HistoryDb& db, const SettingsSource& settings, EventSink& events)
        : db_(db), settings_(settings), events_(events) {}

    void record(const HistoryEntry& entry) override;
    std::int64_t unix_ms() const override;

private:
    HistoryDb& db_;
    const SettingsSource& settings_;
    EventSink& events_;
};

}  // namespace vornask
