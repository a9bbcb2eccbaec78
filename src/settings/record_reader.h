#pragma once
// The readers of every settings record, walking the key tables of
// settings_fields.h over either source of json_source.h. A record may be an
// object (members by key, unknown keys skipped, a repeated key refused) or an
// array (fields in declared order). Fields that are not given keep the
// record's default, which is where each reader starts from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "settings/session.h"
#include "settings/json_source.h"
#include "settings/settings.h"
#include "settings/settings_fields.h"

namespace vornask::settings_detail {

// Where a record's reading starts: members the source does not give keep
// these values.
template <class Record>
Record record_start() {
    if constexpr (std::is_same_v<Record, SpeechSettings>) return default_speech_settings();
    else if constexpr (std::is_same_v<Record, LlmSettings>) {
        LlmSettings record = default_llm_settings();
        // A present section without a provider predates the provider switch;
        // the start-up migration recognises it by the empty text.
        record.provider = {};
        return record;
    } else if constexpr (std::is_same_v<Record, HotkeySettings>) return default_hotkey_settings();
    else if constexpr (std::is_same_v<Record, InsertSettings>) return default_insert_settings();
    else if constexpr (std::is_same_v<Record, GeneralSettings>) return default_general_settings();
    else if constexpr (std::is_same_v<Record, AppearanceSettings>) return default_appearance_settings();
    else if constexpr (std::is_same_v<Record, AppRule>) return default_app_rule();
    else if constexpr (std::is_same_v<Record, Settings>) return default_settings();
    // A channel's missing members are empty: the presets never fill in.
    else return Record{};
}

template <class T, class Source>
T read_value(Source& src);

// Reads the members of Record's table into `record`, from an object (by key,
// unknown keys skipped, a repeated key refused) or an array (in order).
template <class Source, class Record>
void read_fields(Source& src, Record& record) {
    constexpr std::size_t N = kFieldCount<Record>;
    if (src.begin_record(Fields<Record>::name) == Shape::Object) {
        std::array<bool, N> seen{};
        std::string key;
        while (src.next_key(key)) {
            bool known = false;
            std::size_t i = 0;
            for_each_field<Record>([&](const auto& m) {
                if (known) return;
                if (m.key != key) {
                    ++i;
                    return;
                }
                known = true;
                if (seen[i]) src.duplicate_field(m.key);
                seen[i] = true;
                src.member_value();
                using T = typename std::remove_cvref_t<decltype(m)>::Type;
                record.*m.field = read_value<T>(src);
            });
            if (!known) {
                src.member_value();
                src.skip_value();
            }
        }
        src.end_object();
    } else {
        bool more = true;
        for_each_field<Record>([&](const auto& m) {
            if (!more || !(more = src.next_element())) return;
            using T = typename std::remove_cvref_t<decltype(m)>::Type;
            record.*m.field = read_value<T>(src);
        });
        src.end_record_array();
    }
}

// The channels of the value replace the presets entirely; a key given twice
// keeps its later entry. A member missing inside a channel is empty: the
// presets never fill in.
template <class Source>
std::map<std::string, Channel> read_channels(Source& src) {
    std::map<std::string, Channel> channels;
    src.begin_map("a map");
    std::string key;
    while (src.next_key(key)) {
        src.member_value();
        channels.insert_or_assign(key, read_value<Channel>(src));
    }
    src.end_object();
    return channels;
}

// The rules of the value replace the default rules entirely.
template <class Source>
std::vector<AppRule> read_app_rules(Source& src) {
    std::vector<AppRule> rules;
    src.begin_seq("a sequence");
    while (src.next_element()) rules.push_back(read_value<AppRule>(src));
    src.end_seq();
    return rules;
}

template <class T, class Source>
T read_value(Source& src) {
    if constexpr (std::is_same_v<T, std::string>) return src.read_string();
    else if constexpr (is_choice<T>) return T::read(src.read_string());
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return src.read_optional_string();
    else if constexpr (std::is_same_v<T, bool>) return src.read_bool();
    else if constexpr (std::is_same_v<T, std::uint64_t>) return src.read_u64();
    else if constexpr (std::is_same_v<T, std::uint32_t>) return src.read_u32();
    else if constexpr (std::is_same_v<T, float>) return src.read_f32();
    else if constexpr (std::is_same_v<T, std::map<std::string, Channel>>) return read_channels(src);
    else if constexpr (std::is_same_v<T, std::vector<AppRule>>) return read_app_rules(src);
    else {
        static_assert(HasFields<T>, "a settings member of a type without a reader");
        T record = record_start<T>();
        read_fields(src, record);
        return record;
    }
}

template <class Source>
SpeechSettings read_speech_settings(Source& src) {
    return read_value<SpeechSettings>(src);
}

template <class Source>
Settings read_settings(Source& src) {
    return read_value<Settings>(src);
}

template <class Source>
Session read_session(Source& src) {
    return read_value<Session>(src);
}

}  // namespace vornask::settings_detail
