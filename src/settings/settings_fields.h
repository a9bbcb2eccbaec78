/*
 * Ties each JSON key to the record member it belongs to, entirely at compile time. A Fields
 * specialization holds its record's entries in a tuple, and for_each_field hands them one after
 * another to a visitor, which reaches the value through the entry's pointer to member. HasFields
 * lets generic code ask whether a type has a table and recurse into nested records. A member added
 * to a record struct but not to its table is skipped by such a walk without any error.
 */
#pragma once
// The one table of keys per settings record, in the order the file lists
// them. The readers (record_reader.h) and the writers (settings_json.cpp)
// both walk these tables, so a key is spelled in one place only.
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "settings/session.h"
#include "settings/settings.h"

namespace vornask::settings_detail {

// One table entry. Its type changes with the member's type, which is why the tables are tuples and
// not arrays.
template <class Record, class T>
struct Member {
    using Type = T;
    std::string_view key;
    // Names the member without an object; the visitor applies it to a record as `record.*field`.
    T Record::*field;
    // Legacy members are still read, for the migration, but never written.
    bool written = true;
};

// Deduces both the record and the member type from the pointer, so a table line needs just the key
// and the member.
template <class Record, class T>
constexpr Member<Record, T> member(std::string_view key, T Record::*field, bool written = true) {
    return {key, field, written};
}

// Whether a record type has a table; the reader and writer recurse into it.
template <class Record>
struct Fields;

// Fields is declared but not defined in general, so asking an unlisted type for `all` makes the
// concept false instead of breaking the build. A new specialization must come before the first
// place that tests its type.
template <class T>
concept HasFields = requires { Fields<T>::all; };

template <>
struct Fields<Channel> {
    static constexpr std::string_view name = "struct Channel";
    static constexpr auto all = std::tuple{
        member("baseUrl", &Channel::base_url),
        member("apiKey", &Channel::api_key),
        member("model", &Channel::model),
        member("protocol", &Channel::protocol),
    };
};

// The last three entries use the same key spellings as a Channel, but they sit directly in the
// speech section. Their false flag makes write_value pass over them, so of the ten entries seven
// reach the file.
template <>
struct Fields<SpeechSettings> {
    static constexpr std::string_view name = "struct SpeechSettings";
    static constexpr auto all = std::tuple{
        member("provider", &SpeechSettings::provider),
        member("protocol", &SpeechSettings::protocol),
        member("finalPass", &SpeechSettings::final_pass),
        member("language", &SpeechSettings::language),
        member("hotwords", &SpeechSettings::hotwords),
        member("timeoutSecs", &SpeechSettings::timeout_secs),
        member("channels", &SpeechSettings::channels),
        member("baseUrl", &SpeechSettings::base_url, false),
        member("apiKey", &SpeechSettings::api_key, false),
        member("model", &SpeechSettings::model, false),
    };
};

// Here baseUrl, apiKey and model are ordinary members and are written, unlike their namesakes in
// the speech table.
template <>
struct Fields<LlmSettings> {
    static constexpr std::string_view name = "struct LlmSettings";
    static constexpr auto all = std::tuple{
        member("enabled", &LlmSettings::enabled),
        member("provider", &LlmSettings::provider),
        member("baseUrl", &LlmSettings::base_url),
        member("apiKey", &LlmSettings::api_key),
        member("model", &LlmSettings::model),
        member("temperature", &LlmSettings::temperature),
        member("dictationPrompt", &LlmSettings::dictation_prompt),
        member("commandPrompt", &LlmSettings::command_prompt),
        member("extraBody", &LlmSettings::extra_body),
        member("timeoutSecs", &LlmSettings::timeout_secs),
    };
};

template <>
struct Fields<HotkeySettings> {
    static constexpr std::string_view name = "struct HotkeySettings";
    static constexpr auto all = std::tuple{
        member("dictation", &HotkeySettings::dictation),
        member("command", &HotkeySettings::command),
        member("tapToLock", &HotkeySettings::tap_to_lock),
        member("escCancel", &HotkeySettings::esc_cancel),
    };
};

template <>
struct Fields<InsertSettings> {
    static constexpr std::string_view name = "struct InsertSettings";
    static constexpr auto all = std::tuple{
        member("method", &InsertSettings::method),
        member("applyMode", &InsertSettings::apply_mode),
        member("restoreClipboard", &InsertSettings::restore_clipboard),
        member("restoreDelayMs", &InsertSettings::restore_delay_ms),
    };
};

// Each entry carries its own number type: history_limit has 32 bits and the two time limits have
// 64, and the writer widens the smaller one.
template <>
struct Fields<GeneralSettings> {
    static constexpr std::string_view name = "struct GeneralSettings";
    static constexpr auto all = std::tuple{
        member("inputDevice", &GeneralSettings::input_device),
        member("sounds", &GeneralSettings::sounds),
        member("maxRecordSecs", &GeneralSettings::max_record_secs),
        member("minRecordMs", &GeneralSettings::min_record_ms),
        member("historyLimit", &GeneralSettings::history_limit),
    };
};

template <>
struct Fields<AppearanceSettings> {
    static constexpr std::string_view name = "struct AppearanceSettings";
    static constexpr auto all = std::tuple{
        member("theme", &AppearanceSettings::theme),
        member("markColor", &AppearanceSettings::mark_color),
        member("markEffect", &AppearanceSettings::mark_effect),
        member("showDiff", &AppearanceSettings::show_diff),
    };
};

// No table names an AppRule directly; write_value comes here for each element of the `rules` list,
// as it does to the Channel table for each entry of `channels`.
template <>
struct Fields<AppRule> {
    static constexpr std::string_view name = "struct AppRule";
    static constexpr auto all = std::tuple{
        member("name", &AppRule::name),
        member("apps", &AppRule::apps),
        member("style", &AppRule::style),
        member("polish", &AppRule::polish),
        member("method", &AppRule::method),
    };
};

// The root of the walk. The first six entries are records with tables of their own, so visiting
// this one recursively covers the whole settings file.
template <>
struct Fields<Settings> {
    static constexpr std::string_view name = "struct Settings";
    static constexpr auto all = std::tuple{
        member("stt", &Settings::stt),
        member("llm", &Settings::llm),
        member("hotkeys", &Settings::hotkeys),
        member("insert", &Settings::insert),
        member("general", &Settings::general),
        member("appearance", &Settings::appearance),
        member("rules", &Settings::rules),
    };
};

// Stands apart from the Settings tree: no other table refers to it, so the login never ends up in
// the settings text.
template <>
struct Fields<Session> {
    static constexpr std::string_view name = "struct Session";
    static constexpr auto all = std::tuple{
        member("server", &Session::server),
        member("email", &Session::email),
        member("token", &Session::token),
    };
};

// Calls `visit(member)` for each member of Record's table, in order.
template <class Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
    // The comma fold runs strictly left to right, which is what keeps the keys in table order. The
    // visitor must accept a different entry type on each call, and a return inside it skips just
    // that entry, not the rest.
    std::apply([&](const auto&... m) { (visit(m), ...); }, Fields<Record>::all);
}

// Counts the unwritten entries too: 10 for SpeechSettings, 4 for Channel.
template <class Record>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(Fields<Record>::all)>;

}  // namespace vornask::settings_detail
