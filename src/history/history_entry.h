#pragma once
// One recorded dictation, as stored in the history table and as the pages
// receive it from the list.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vornask {

struct HistoryEntry {
    std::int64_t id = 0;          // assigned by the database; ignored when recording
    std::int64_t created_at = 0;  // Unix time in milliseconds
    std::string mode;             // "dictation" or "command"
    std::string app_exe;          // program that received the text; may be empty
    std::string raw_text;         // recogniser output
    std::string final_text;       // polished or rewritten text
    std::string selection;        // selected text a command worked on
    std::int64_t audio_ms = 0;
    std::int64_t stt_ms = 0;
    std::int64_t llm_ms = 0;
    std::string status;           // "ok", "fallback" or "error"
    std::string error;

    bool operator==(const HistoryEntry&) const = default;
};

// The day's totals of the statistics table.
struct HistoryStats {
    std::int64_t count = 0;
    std::int64_t chars = 0;
    std::int64_t audio_ms = 0;

    bool operator==(const HistoryStats&) const = default;
};

// The pages depend on the key order: id, createdAt, mode, appExe, rawText,
// finalText, selection, audioMs, sttMs, llmMs, status, error.
void to_json(nlohmann::ordered_json& out, const HistoryEntry& entry);
// {count, chars, audioMs}
void to_json(nlohmann::ordered_json& out, const HistoryStats& stats);

}  // namespace vornask
