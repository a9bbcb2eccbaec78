#pragma once
// The user's settings as one plain value record. Every copy owns its texts,
// channels and rules, so a copy handed to a worker never changes under it.
// A field that picks from a closed list holds its enum (choices.h), which also
// says what a text of no name acts as; nothing here validates or trims the
// other fields: the code that uses a field decides what an empty or
// unexpected value means.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/choices.h"

namespace vornask {

// One configured recognition provider.
struct Channel {
    std::string base_url;  // up to and including the API version segment
    std::string api_key;
    std::string model;
    SpeechProtocolChoice protocol;  // "stream", "http", or empty for the provider's default

    bool operator==(const Channel&) const = default;
};

struct SpeechSettings {
    SpeechProviderChoice provider;  // "builtin" or a key of `channels`
    SpeechProtocolChoice protocol;  // transport of the builtin provider
    bool final_pass = false;
    std::string language;
    std::string hotwords;
    std::uint64_t timeout_secs = 0;
    std::map<std::string, Channel> channels;  // ascending byte order of the key
    // The single endpoint of an older file layout; only the start-up
    // migration gives them meaning, and no writer ever writes them.
    std::optional<std::string> base_url;
    std::optional<std::string> api_key;
    std::optional<std::string> model;

    bool operator==(const SpeechSettings&) const = default;
};

struct LlmSettings {
    bool enabled = false;
    LlmProviderChoice provider;
    std::string base_url;
    std::string api_key;
    std::string model;
    float temperature = 0.0f;
    std::string dictation_prompt;
    std::string command_prompt;
    std::string extra_body;  // text of a JSON object merged into the chat request
    std::uint64_t timeout_secs = 0;

    bool operator==(const LlmSettings&) const = default;
};

struct HotkeySettings {
    std::string dictation;
    std::string command;
    bool tap_to_lock = false;
    bool esc_cancel = false;

    bool operator==(const HotkeySettings&) const = default;
};

struct InsertSettings {
    InsertMethodChoice method;
    ApplyModeChoice apply_mode;
    bool restore_clipboard = false;
    std::uint64_t restore_delay_ms = 0;

    bool operator==(const InsertSettings&) const = default;
};

struct GeneralSettings {
    std::string input_device;  // empty: the system's default microphone
    bool sounds = false;
    std::uint64_t max_record_secs = 0;
    std::uint64_t min_record_ms = 0;
    std::uint32_t history_limit = 0;

    bool operator==(const GeneralSettings&) const = default;
};

// Read only by the pages; the core stores and sends these values untouched.
struct AppearanceSettings {
    std::string theme;
    std::string mark_color;
    std::string mark_effect;
    bool show_diff = false;

    bool operator==(const AppearanceSettings&) const = default;
};

// One per-application rule; the first rule naming the focused program wins.
struct AppRule {
    std::string name;
    std::string apps;  // program file names, separated by commas and the like
    std::string style;
    RulePolishChoice polish;
    RuleMethodChoice method;

    bool operator==(const AppRule&) const = default;
};

struct Settings {
    SpeechSettings stt;
    LlmSettings llm;
    HotkeySettings hotkeys;
    InsertSettings insert;
    GeneralSettings general;
    AppearanceSettings appearance;
    std::vector<AppRule> rules;

    bool operator==(const Settings&) const = default;
};

// The built-in defaults; each call builds a new value.
Settings default_settings();
SpeechSettings default_speech_settings();
// The preset recognition channels: "custom", "groq", "openai", "siliconflow".
std::map<std::string, Channel> default_channels();
LlmSettings default_llm_settings();
HotkeySettings default_hotkey_settings();
InsertSettings default_insert_settings();
AppearanceSettings default_appearance_settings();
// The general section has no default operation of its own elsewhere; the
// readers fill a missing member from this value.
GeneralSettings default_general_settings();
std::vector<AppRule> default_app_rules();
AppRule default_app_rule();

// Independent copies. The records own all their data, so a copy is a copy;
// these names say at the call site that the copy is wanted.
Settings clone_settings(const Settings& settings);
AppRule clone_app_rule(const AppRule& rule);

// The longest wait before the user's clipboard is put back after a paste.
// The settings page offers up to 3 s; a file edited by hand may hold far
// more, which would hold up every later insertion and the quit. Such a value
// stays as it is in the file and in what the pages are given.
inline constexpr std::chrono::milliseconds kLongestRestoreDelay{10'000};
// `insert.restoreDelayMs` as it is waited for: at most kLongestRestoreDelay.
std::chrono::milliseconds restore_delay(const InsertSettings& insert);

// The first rule whose `apps` names the program (ASCII letters folded, pieces
// split at line breaks, commas and semicolons, full-width ones included, and
// at "、"), or nullptr. An empty program name matches nothing.
const AppRule* match_app_rule(const std::vector<AppRule>& rules, std::string_view program);

}  // namespace vornask
