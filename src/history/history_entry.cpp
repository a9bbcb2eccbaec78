/*
 * Turns recorded dictations and the day's totals into the JSON objects sent to the pages, through
 * the to_json overloads that nlohmann::json finds by argument type.
 */
#include "history/history_entry.h"

namespace vornask {

void to_json(nlohmann::ordered_json& out, const HistoryEntry& entry) {
    // ordered_json keeps insertion order, so the assignments below fix the key order. Starting
    // from a new object drops any keys already there.
    out = nlohmann::ordered_json::object();
    out["id"] = entry.id;
    out["createdAt"] = entry.created_at;
    out["mode"] = entry.mode;
    out["appExe"] = entry.app_exe;
    out["rawText"] = entry.raw_text;
    out["finalText"] = entry.final_text;
    out["selection"] = entry.selection;
    out["audioMs"] = entry.audio_ms;
    out["sttMs"] = entry.stt_ms;
    out["llmMs"] = entry.llm_ms;
    out["status"] = entry.status;
    out["error"] = entry.error;
}

void to_json(nlohmann::ordered_json& out, const HistoryStats& stats) {
    out = nlohmann::ordered_json::object();
    out["count"] = stats.count;
    out["chars"] = stats.chars;
    out["audioMs"] = stats.audio_ms;
}

}  // namespace vornask
