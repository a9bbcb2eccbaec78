#pragma once
// account.json, read once at start-up.
#include <filesystem>

#include "settings/session.h"

namespace vornask {

// The login stored in the file, or the empty Session when the file is
// missing, unreadable or not exactly the expected JSON (a byte-order mark
// included). Being read at start-up, it also takes the rights of others off
// the file and removes the temporary file of a save that was killed. Never
// fails; a file that is there but cannot be read (not a regular file, too
// large, refused by the system) is logged as one WARN line, while a missing
// file or one that does not parse is not logged.
Session read_session_file(const std::filesystem::path& path);

}  // namespace vornask
