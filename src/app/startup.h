#pragma once
// The portable steps of start-up: the command line, the data folder, the
// start-up line.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/settings.h"

namespace vornask {

inline constexpr std::string_view kAppId = "com.zorvik.win";
inline constexpr std::string_view kAppVersion = "0.1.0";

// True when any argument, the program path included, is exactly "--hidden".
bool has_hidden_flag(std::span<const char* const> argv);

// $XDG_CONFIG_HOME (or ~/.config) joined with the application identifier:
// created with missing parents, and kept 0700 since it holds API keys and
// the login token.
Result<std::filesystem::path> prepare_data_dir();

// "Vornask 0.1.0 已启动 · 听写 {dictation} · 改写 {command}"
std::string startup_line(const HotkeySettings& hotkeys);

}  // namespace vornask
