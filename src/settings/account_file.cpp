#include "settings/account_file.h"

#include <cerrno>

#include "core/log.h"
#include "settings/file_io.h"
#include "settings/settings_json.h"

namespace vornask {

Session read_session_file(const std::filesystem::path& path) {
    settings_detail::restrict_to_owner(path);
    std::filesystem::path temporary = path;
    temporary.replace_extension("json.tmp");
    settings_detail::remove_stale_file(temporary);
    auto bytes = settings_detail::read_regular_file(path, settings_detail::kMaxDataFileBytes);
    if (!bytes) {
        // A missing file is the usual logged-out start; anything else there
        // is a login the user would miss without a word.
        if (bytes.error().error != ENOENT)
            log_warn("读取账号文件失败：" + bytes.error().text + "，先按未登录处理");
        return Session{};
    }
    auto session = session_from_json(*bytes);
    return session ? std::move(*session) : Session{};
}

}  // namespace vornask
