#pragma once
// The bits of the freedesktop.org desktop-entry format the program writes
// and reads back: one argument of an Exec line, and one key of the
// [Desktop Entry] group.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vornask {

// Files larger than this are not read as desktop entries.
inline constexpr std::size_t kDesktopEntryLimit = 64 * 1024;

// One argument of an Exec line, written so that a desktop-entry reader gives
// back exactly `argument`: quoted when it holds a reserved character, "%"
// doubled, then escaped as a desktop-entry string. An argument with a
// control character other than tab, line feed and carriage return, or one
// that is not UTF-8, cannot be written; the message says so.
Result<std::string> desktop_exec_argument(std::string_view argument);

// The value of `key` in the [Desktop Entry] group of `text`, as written
// (blanks around it trimmed, escapes kept); the last one when the key is
// there twice; none when it is absent or the text is over the limit.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

}  // namespace vornask
