#pragma once
// settings.json on disk: loading at start-up (always yielding usable
// settings), the atomic save, the backup of a file that could not be used,
// the migration of an older layout and the repair of unusable hotkeys.
// Every file written here is private to the user (mode 0600): it holds API
// keys.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

// The host of the speech service that an older version used as its built-in
// recognition endpoint, and the default chat base URL of that version. Files
// naming them are moved onto the built-in provider.
inline constexpr std::string_view kFormerBuiltinSpeechHost = "stt.vornask.com";
inline constexpr std::string_view kFormerDefaultLlmBaseUrl = "https://api.deepseek.com/v1";

// Reads settings.json at `path`, first taking the rights of others off it and
// removing the temporary file of a save that was killed. A missing file gives
// the defaults silently;
// an unreadable or unparsable one gives the defaults with a WARN line and a
// backup copy; bytes that are not UTF-8 are backed up and replaced by U+FFFD.
// The older layout is migrated in memory and unusable hotkeys are repaired,
// which alone writes the file back.
Settings load_settings_file(const std::filesystem::path& path);

// Copies the file to "settings.json.broken" (replacing an older copy) and
// logs "{message}，已备份到 {backup}，先使用默认设置", or without the backup
// part when the copy failed.
void backup_broken_settings(const std::filesystem::path& path, std::string_view message);

// Writes the pretty text through "settings.json.tmp" (created anew, 0600,
// never through a symbolic link, flushed to disk), renames it over `path` and
// flushes the folder. Failures: "写入设置失败：{}" while the
// temporary file is made, "保存设置失败：{}" when the rename fails; the file at
// `path` is untouched either way.
Result<void> write_settings_file(const std::filesystem::path& path, const Settings& settings);

// Moves the legacy speech endpoint into the channels and settles an empty
// language-model provider. Writes nothing.
void migrate_legacy_settings(Settings& settings);

// Replaces an unusable dictation or command hotkey and resolves a conflicting
// pair; when anything changed, logs one WARN line and writes the file back
// (a failed write is logged as an ERROR line; the repaired values stay in
// force either way).
void repair_hotkeys(Settings& settings, const std::filesystem::path& path);

}  // namespace vornask
