#pragma once
// The start-up entry that launches the program hidden when the user logs in:
// an XDG autostart desktop entry, $XDG_CONFIG_HOME/autostart/com.zorvik.win.desktop.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vornask {

// The entry's place under the user's configuration folder.
Result<std::filesystem::path> autostart_entry_path();

// The program file that the entry starts, from the target of
// /proc/self/exe. A program file replaced while the program runs (rebuilt,
// or upgraded by the package manager) reads as "<path> (deleted)": the entry
// then starts what now lies at <path>; with nothing there, the program is
// gone and no entry can start it.
Result<std::filesystem::path> program_from_exe_link(std::string_view link);

// The whole entry that starts `program` with "--hidden".
Result<std::string> autostart_entry_text(const std::filesystem::path& program);

// Whether the entry exists, is not hidden and starts this very program (the
// one running now) hidden: an entry left behind by a copy that has moved
// does not count, so turning autostart on again repairs it.
Result<bool> autostart_enabled();

// Writes the entry for this program (atomically: a temporary file renamed
// over it) or removes it; removing an entry that is not there succeeds.
Result<void> set_autostart_enabled(bool enabled);

}  // namespace vornask
