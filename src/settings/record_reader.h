#pragma once
// The key tables of every settings record, read from either source of
// json_source.h. A record may be an object (members by key, unknown keys
// skipped, a repeated key refused) or an array (fields in declared order).
// Fields that are not given keep the record's default, which is where each
// reader starts from.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "settings/session.h"
#include "settings/json_source.h"
#include "settings/settings.h"

namespace vornask::settings_detail {

template <class Source, class Record>
struct Field {
    std::string_view key;
    void (*read)(Source&, Record&);
};

template <class Source, class Record, std::size_t N>
void read_record(Source& src, std::string_view expected,
                 const std::array<Field<Source, Record>, N>& fields, Record& record) {
    if (src.begin_record(expected) == Shape::Object) {
        std::array<bool, N> seen{};
        std::string key;
        while (src.next_key(key)) {
            std::size_t i = 0;
            while (i < N && fields[i].key != key) ++i;
            if (i == N) {
                src.member_value();
                src.skip_value();
                continue;
            }
            if (seen[i]) src.duplicate_field(fields[i].key);
            seen[i] = true;
            src.member_value();
            fields[i].read(src, record);
        }
        src.end_object();
    } else {
        for (const auto& field : fields) {
            if (!src.next_element()) break;
            field.read(src, record);
        }
        src.end_record_array();
    }
}

template <class Source>
Channel read_channel(Source& src) {
    using F = Field<Source, Channel>;
    static constexpr std::array<F, 4> fields = {{
        {"baseUrl", [](Source& s, Channel& r) { r.base_url = s.read_string(); }},
        {"apiKey", [](Source& s, Channel& r) { r.api_key = s.read_string(); }},
        {"model", [](Source& s, Channel& r) { r.model = s.read_string(); }},
        {"protocol", [](Source& s, Channel& r) { r.protocol = s.read_string(); }},
    }};
    // A member missing inside a channel is empty: the presets never fill in.
    Channel channel;
    read_record(src, "struct Channel", fields, channel);
    return channel;
}

// The channels of the value replace the presets entirely; a key given twice
// keeps its later entry.
template <class Source>
std::map<std::string, Channel> read_channels(Source& src) {
    std::map<std::string, Channel> channels;
    src.begin_map("a map");
    std::string key;
    while (src.next_key(key)) {
        src.member_value();
        channels.insert_or_assign(key, read_channel(src));
    }
    src.end_object();
    return channels;
}

template <class Source>
SpeechSettings read_speech_settings(Source& src) {
    using F = Field<Source, SpeechSettings>;
    using R = SpeechSettings;
    static constexpr std::array<F, 10> fields = {{
        {"provider", [](Source& s, R& r) { r.provider = s.read_string(); }},
        {"protocol", [](Source& s, R& r) { r.protocol = s.read_string(); }},
        {"finalPass", [](Source& s, R& r) { r.final_pass = s.read_bool(); }},
        {"language", [](Source& s, R& r) { r.language = s.read_string(); }},
        {"hotwords", [](Source& s, R& r) { r.hotwords = s.read_string(); }},
        {"timeoutSecs", [](Source& s, R& r) { r.timeout_secs = s.read_u64(); }},
        {"channels", [](Source& s, R& r) { r.channels = read_channels(s); }},
        {"baseUrl", [](Source& s, R& r) { r.base_url = s.read_optional_string(); }},
        {"apiKey", [](Source& s, R& r) { r.api_key = s.read_optional_string(); }},
        {"model", [](Source& s, R& r) { r.model = s.read_optional_string(); }},
    }};
    SpeechSettings record = default_speech_settings();
    read_record(src, "struct SpeechSettings", fields, record);
    return record;
}

template <class Source>
LlmSettings read_llm_settings(Source& src) {
    using F = Field<Source, LlmSettings>;
    using R = LlmSettings;
    static constexpr std::array<F, 10> fields = {{
        {"enabled", [](Source& s, R& r) { r.enabled = s.read_bool(); }},
        {"provider", [](Source& s, R& r) { r.provider = s.read_string(); }},
        {"baseUrl", [](Source& s, R& r) { r.base_url = s.read_string(); }},
        {"apiKey", [](Source& s, R& r) { r.api_key = s.read_string(); }},
        {"model", [](Source& s, R& r) { r.model = s.read_string(); }},
        {"temperature", [](Source& s, R& r) { r.temperature = s.read_f32(); }},
        {"dictationPrompt", [](Source& s, R& r) { r.dictation_prompt = s.read_string(); }},
        {"commandPrompt", [](Source& s, R& r) { r.command_prompt = s.read_string(); }},
        {"extraBody", [](Source& s, R& r) { r.extra_body = s.read_string(); }},
        {"timeoutSecs", [](Source& s, R& r) { r.timeout_secs = s.read_u64(); }},
    }};
    LlmSettings record = default_llm_settings();
    // A present section without a provider predates the provider switch; the
    // start-up migration recognises it by the empty text.
    record.provider.clear();
    read_record(src, "struct LlmSettings", fields, record);
    return record;
}

template <class Source>
HotkeySettings read_hotkey_settings(Source& src) {
    using F = Field<Source, HotkeySettings>;
    using R = HotkeySettings;
    static constexpr std::array<F, 4> fields = {{
        {"dictation", [](Source& s, R& r) { r.dictation = s.read_string(); }},
        {"command", [](Source& s, R& r) { r.command = s.read_string(); }},
        {"tapToLock", [](Source& s, R& r) { r.tap_to_lock = s.read_bool(); }},
        {"escCancel", [](Source& s, R& r) { r.esc_cancel = s.read_bool(); }},
    }};
    HotkeySettings record = default_hotkey_settings();
    read_record(src, "struct HotkeySettings", fields, record);
    return record;
}

template <class Source>
InsertSettings read_insert_settings(Source& src) {
    using F = Field<Source, InsertSettings>;
    using R = InsertSettings;
    static constexpr std::array<F, 4> fields = {{
        {"method", [](Source& s, R& r) { r.method = s.read_string(); }},
        {"applyMode", [](Source& s, R& r) { r.apply_mode = s.read_string(); }},
        {"restoreClipboard", [](Source& s, R& r) { r.restore_clipboard = s.read_bool(); }},
        {"restoreDelayMs", [](Source& s, R& r) { r.restore_delay_ms = s.read_u64(); }},
    }};
    InsertSettings record = default_insert_settings();
    read_record(src, "struct InsertSettings", fields, record);
    return record;
}

template <class Source>
GeneralSettings read_general_settings(Source& src) {
    using F = Field<Source, GeneralSettings>;
    using R = GeneralSettings;
    static constexpr std::array<F, 5> fields = {{
        {"inputDevice", [](Source& s, R& r) { r.input_device = s.read_string(); }},
        {"sounds", [](Source& s, R& r) { r.sounds = s.read_bool(); }},
        {"maxRecordSecs", [](Source& s, R& r) { r.max_record_secs = s.read_u64(); }},
        {"minRecordMs", [](Source& s, R& r) { r.min_record_ms = s.read_u64(); }},
        {"historyLimit", [](Source& s, R& r) { r.history_limit = s.read_u32(); }},
    }};
    GeneralSettings record = default_general_settings();
    read_record(src, "struct GeneralSettings", fields, record);
    return record;
}

template <class Source>
AppearanceSettings read_appearance_settings(Source& src) {
    using F = Field<Source, AppearanceSettings>;
    using R = AppearanceSettings;
    static constexpr std::array<F, 4> fields = {{
        {"theme", [](Source& s, R& r) { r.theme = s.read_string(); }},
        {"markColor", [](Source& s, R& r) { r.mark_color = s.read_string(); }},
        {"markEffect", [](Source& s, R& r) { r.mark_effect = s.read_string(); }},
        {"showDiff", [](Source& s, R& r) { r.show_diff = s.read_bool(); }},
    }};
    AppearanceSettings record = default_appearance_settings();
    read_record(src, "struct AppearanceSettings", fields, record);
    return record;
}

template <class Source>
AppRule read_app_rule(Source& src) {
    using F = Field<Source, AppRule>;
    static constexpr std::array<F, 5> fields = {{
        {"name", [](Source& s, AppRule& r) { r.name = s.read_string(); }},
        {"apps", [](Source& s, AppRule& r) { r.apps = s.read_string(); }},
        {"style", [](Source& s, AppRule& r) { r.style = s.read_string(); }},
        {"polish", [](Source& s, AppRule& r) { r.polish = s.read_string(); }},
        {"method", [](Source& s, AppRule& r) { r.method = s.read_string(); }},
    }};
    AppRule record = default_app_rule();
    read_record(src, "struct AppRule", fields, record);
    return record;
}

// The rules of the value replace the default rules entirely.
template <class Source>
std::vector<AppRule> read_app_rules(Source& src) {
    std::vector<AppRule> rules;
    src.begin_seq("a sequence");
    while (src.next_element()) rules.push_back(read_app_rule(src));
    src.end_seq();
    return rules;
}

template <class Source>
Settings read_settings(Source& src) {
    using F = Field<Source, Settings>;
    using R = Settings;
    static constexpr std::array<F, 7> fields = {{
        {"stt", [](Source& s, R& r) { r.stt = read_speech_settings(s); }},
        {"llm", [](Source& s, R& r) { r.llm = read_llm_settings(s); }},
        {"hotkeys", [](Source& s, R& r) { r.hotkeys = read_hotkey_settings(s); }},
        {"insert", [](Source& s, R& r) { r.insert = read_insert_settings(s); }},
        {"general", [](Source& s, R& r) { r.general = read_general_settings(s); }},
        {"appearance", [](Source& s, R& r) { r.appearance = read_appearance_settings(s); }},
        {"rules", [](Source& s, R& r) { r.rules = read_app_rules(s); }},
    }};
    Settings record = default_settings();
    read_record(src, "struct Settings", fields, record);
    return record;
}

template <class Source>
Session read_session(Source& src) {
    using F = Field<Source, Session>;
    static constexpr std::array<F, 3> fields = {{
        {"server", [](Source& s, Session& r) { r.server = s.read_string(); }},
        {"email", [](Source& s, Session& r) { r.email = s.read_string(); }},
        {"token", [](Source& s, Session& r) { r.token = s.read_string(); }},
    }};
    Session record;
    read_record(src, "struct Session", fields, record);
    return record;
}

}  // namespace vornask::settings_detail
