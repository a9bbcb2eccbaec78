/*
 * Loads the settings file, puts right what it can and saves settings by replacing the file in one
 * step. Loading goes from reading through parsing and migration to the hotkey repair, and falls
 * back to the defaults when the file is absent, unreadable or cannot be parsed. Only the hotkey
 * repair writes the file back, so a migration alone changes just the record in memory. Faults met
 * while loading go to the log, not to the caller.
 */
#include "settings/settings_store.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "hotkey/grammar.h"
#include "settings/file_io.h"
#include "settings/settings_json.h"
#include "settings/url_host.h"

namespace vornask {

namespace fs = std::filesystem;
using settings_detail::os_error_text;

namespace {

// A file held open by another program is read again a few times.
constexpr int kReadRetries = 4;
// With four retries there are at most five reads and four pauses, 800 ms of waiting in all.
constexpr std::chrono::milliseconds kRetryPause{200};

// Turns "settings.json" with "json.tmp" into "settings.json.tmp". The result is in the same
// folder, which the rename in write_settings_file relies on, since a rename cannot cross file
// systems.
fs::path sibling(const fs::path& path, const char* extension) {
    fs::path out = path;
    out.replace_extension(extension);
    return out;
}

}  // namespace

// Copies and does not move, so the original stays where it is. A failed copy only changes the log
// text.
void backup_broken_settings(const fs::path& path, std::string_view message) {
    fs::path backup = sibling(path, "json.broken");
    if (settings_detail::copy_file_private(path, backup, settings_detail::kMaxDataFileBytes))
        log_warn(std::string(message) + "，已备份到 " + backup.string() + "，先使用默认设置");
    else
        log_warn(std::string(message) + "，先使用默认设置");
}

Result<void> write_settings_file(const fs::path& path, const Settings& settings) {
    // A non-finite temperature would be written as null, which no reader
    // accepts: the next start would lose every setting.
    if (!std::isfinite(settings.llm.temperature))
        return fail("写入设置失败：temperature 不是有限的数值");

    std::string text = settings_pretty_json(settings);
    fs::path tmp = sibling(path, "json.tmp");
    {
        auto fd = settings_detail::create_private_file(tmp);
        if (!fd) return fail("写入设置失败：" + fd.error());
        if (int err = settings_detail::write_all(fd->get(), text))
            return fail("写入设置失败：" + os_error_text(err));
        // The data must be on disk before the rename; otherwise a power cut could leave the new
        // name on an incomplete file.
        if (::fsync(fd->get()) != 0) return fail("写入设置失败：" + os_error_text(errno));
        if (int err = fd->close()) return fail("写入设置失败：" + os_error_text(err));
    }
    // On POSIX the rename replaces the target atomically, so a reader finds either the old text or
    // the new one. After a failure the old file stands, and a leftover temporary file is dealt
    // with at the next load.
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return fail("保存设置失败：" + os_error_text(errno));
    settings_detail::sync_parent_folder(path);
    return {};
}

void migrate_legacy_settings(Settings& settings) {
    SpeechSettings& stt = settings.stt;
    std::optional<std::string> base_url = std::move(stt.base_url);
    std::optional<std::string> api_key = std::move(stt.api_key);
    std::optional<std::string> model = std::move(stt.model);
    // Moving from an optional leaves it engaged, so each one has to be reset to count as absent.
    stt.base_url.reset();
    stt.api_key.reset();
    stt.model.reset();

    if (base_url && !trim(*base_url).empty()) {
        auto host = settings_detail::url_host(trim(*base_url));
        if (host && *host == kFormerBuiltinSpeechHost) {
            stt.provider = SpeechProvider::builtin;
        } else {
            // Replaces the whole "custom" channel, keeping the address as typed. If the host is
            // the former builtin one, the old key and model are dropped instead.
            Channel channel{*base_url, api_key.value_or(""), model.value_or(""), stt.protocol};
            stt.channels.insert_or_assign("custom", std::move(channel));
            stt.provider = SpeechProvider::custom;
        }
    }

    LlmSettings& llm = settings.llm;
    if (llm.provider.text().empty()) {
        // The former default address without a key counts as never configured. With a key it is
        // kept and becomes custom. This has to run before the provider is chosen below, which goes
        // by whether the address is blank.
        if (trim(llm.base_url) == kFormerDefaultLlmBaseUrl && trim(llm.api_key).empty()) {
            llm.base_url.clear();
            llm.model.clear();
        }
        llm.provider = trim(llm.base_url).empty() ? LlmProvider::builtin : LlmProvider::custom;
    }
}

void repair_hotkeys(Settings& settings, const fs::path& path) {
    HotkeySettings& hotkeys = settings.hotkeys;
    std::vector<std::string> messages;
    if (auto parsed = parse_hotkey(hotkeys.dictation); !parsed) {
        messages.push_back("听写快捷键「" + hotkeys.dictation + "」不能用（" + parsed.error() +
                           "），已恢复成右 Alt");
        hotkeys.dictation = "RAlt";
    }
    if (auto parsed = parse_hotkey(hotkeys.command); !parsed) {
        messages.push_back("改写快捷键「" + hotkeys.command + "」不能用（" + parsed.error() +
                           "），已恢复成右 Ctrl");
        hotkeys.command = "RCtrl";
    }
    // Compared only after each key has been made usable on its own. In a conflict the dictation
    // key stays, and the command key becomes the first candidate accepted beside it.
    if (!validate_hotkey_pair(hotkeys.dictation, hotkeys.command)) {
        std::string taken = "Ctrl+Shift+Space";
        for (const char* candidate : {"RCtrl", "RAlt", "Ctrl+Shift+Space"}) {
            if (validate_hotkey_pair(hotkeys.dictation, candidate)) {
                taken = candidate;
                break;
            }
        }
        messages.push_back("听写和改写的快捷键冲突，改写已改成 " + taken);
        hotkeys.command = taken;
    }
    // Without a repair the file is not touched, so defaults used in place of a broken file do not
    // overwrite it here.
    if (messages.empty()) return;

    std::string joined;
    for (const std::string& message : messages) {
        if (!joined.empty()) joined += "；";
        joined += message;
    }
    log_warn(joined);
    if (auto written = write_settings_file(path, settings); !written) log_error(written.error());
}

Settings load_settings_file(const fs::path& path) {
    settings_detail::restrict_to_owner(path);
    settings_detail::remove_stale_file(sibling(path, "json.tmp"));
    vornask::expected<std::string, settings_detail::ReadFailure> bytes;
    for (int attempt = 0;; ++attempt) {
        bytes = settings_detail::read_regular_file(path, settings_detail::kMaxDataFileBytes);
        // An absent file is an ordinary case and ends the loop at once; other errors may pass and
        // are tried again.
        if (bytes || bytes.error().error == ENOENT || attempt == kReadRetries) break;
        std::this_thread::sleep_for(kRetryPause);
    }

    Settings settings;
    if (!bytes && bytes.error().error == ENOENT) {
        settings = default_settings();
    } else if (!bytes) {
        backup_broken_settings(path, "读取设置文件失败：" + bytes.error().text);
        settings = default_settings();
    } else {
        std::string text;
        if (is_valid_utf8(*bytes)) {
            text = std::move(*bytes);
        } else {
            // Saved before decoding, because the lossy text cannot give back the original bytes
            // once it is written over the file.
            backup_broken_settings(path, "设置文件不是 UTF-8 编码，部分中文可能显示成乱码");
            text = decode_utf8_lossy(*bytes);
        }
        std::string_view body = text;
        // The parser takes no byte-order mark, so a leading one is cut off here; substr copes with
        // texts shorter than three bytes.
        if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        if (auto parsed = settings_from_json(body)) {
            settings = std::move(*parsed);
            migrate_legacy_settings(settings);
        } else {
            backup_broken_settings(path, "设置文件解析失败：" + parsed.error());
            settings = default_settings();
        }
    }
    // Runs after the migration and for the defaults as well. If it writes, the migrated values are
    // saved along with the repaired keys.
    repair_hotkeys(settings, path);
    return settings;
}

}  // namespace vornask
