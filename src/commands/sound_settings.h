#pragma once
// Opening the desktop's own sound settings, where the user picks and enables
// microphones: the nearest thing on Linux to the system's microphone page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vornask {

// The first executable file named `name` in the absolute folders of
// `search_path` (a PATH value); relative and empty entries are skipped, so
// whatever folder the program runs in cannot supply the program.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

// Starts the first sound-settings program found on $PATH, detached from this
// process, with an argument vector (no shell). Fails with a clear message
// when none is installed, or with the system's text when it cannot start.
Result<void> open_sound_settings();

// Starts `program` with `arguments` (argv[0] included) in a session of its
// own, its standard input from /dev/null; a thread reaps it when it ends.
Result<void> start_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments);

}  // namespace vornask
