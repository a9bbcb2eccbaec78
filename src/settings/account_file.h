#pragma once
// account.json, read once at start-up.
#include <filesystem>

#include "settings/session.h"

namespace vornask {

// The login stored in the file, or the empty Session when the file is
// missing, unreadable or not exactly the expected JSON (a byte-order mark
// included). Never fails and logs nothing.
Session read_session_file(const std::filesystem::path& path);

}  // namespace vornask
