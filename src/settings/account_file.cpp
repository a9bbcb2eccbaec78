#include "settings/account_file.h"

#include "settings/file_io.h"
#include "settings/settings_json.h"

namespace vornask {

Session read_session_file(const std::filesystem::path& path) {
    settings_detail::restrict_to_owner(path);
    std::filesystem::path temporary = path;
    temporary.replace_extension("json.tmp");
    settings_detail::remove_stale_file(temporary);
    auto bytes = settings_detail::read_regular_file(path, settings_detail::kMaxDataFileBytes);
    if (!bytes) return Session{};
    auto session = session_from_json(*bytes);
    return session ? std::move(*session) : Session{};
}

}  // namespace vornask
