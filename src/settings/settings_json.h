#pragma once
// Settings as JSON: the readers of a page's value and of the settings file,
// and the two writers (the pretty file text and the compact form sent to the
// pages). Both readers share one set of key tables and defaults; they differ
// only where their sources differ (see settings/json_source.h).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/session.h"
#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

// The texts a page call gets back when one of its arguments cannot be read.
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);
std::string missing_key_message(std::string_view command, std::string_view key);

// Reads a whole settings value; the error is the bare reader message, such as
// "invalid type: null, expected a boolean".
Result<Settings> read_settings_value(const nlohmann::json& value);

// Reads the speech section from a value; the error is the bare reader message.
Result<SpeechSettings> speech_settings_from_value(const nlohmann::json& value);

// Reads the argument `key` of the page call `command` whose arguments are
// `args`. Every failure is the finished "invalid args `{key}` for command
// `{command}`: {reason}" text.
Result<Settings> settings_from_value(std::string_view command, std::string_view key,
                                     const nlohmann::json& args);

// Reads the text of settings.json (strict JSON, without a byte-order mark).
// The error is the reader's fault followed by " at line L column C".
Result<Settings> settings_from_json(std::string_view text);

// Reads the text of account.json by the same rules: an object or array of
// three strings. The error is the reader's fault.
Result<Session> session_from_json(std::string_view text);

// The text written to settings.json: two-space indentation, no final line
// break, the legacy speech members left out. A non-finite temperature is
// written as null.
std::string settings_pretty_json(const Settings& settings);

// Appends the compact form of the settings (no white space between tokens)
// that get_settings answers with and "settings-updated" carries.
void serialize_settings(const Settings& settings, std::string& out);

}  // namespace vornask
