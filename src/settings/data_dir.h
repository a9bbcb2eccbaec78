#pragma once
// Where the program keeps settings.json, account.json and history.db.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace vornask {

inline constexpr std::string_view kDataDirName = "com.zorvik.win";

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
Result<std::filesystem::path> config_home();

// $XDG_CONFIG_HOME/com.zorvik.win ($XDG_CONFIG_HOME defaulting to ~/.config),
// created with its missing parents, private to the user (0700): the files in
// it hold API keys and the login token.
Result<std::filesystem::path> ensure_data_dir();

}  // namespace vornask
