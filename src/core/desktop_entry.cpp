/*
 * Writes one Exec argument through three layers (quoting, percent doubling, string escapes) and
 * reads a key back by scanning the text line by line. The reader undoes none of these layers, so a
 * value read back compares with the written form, not with the plain argument.
 */
#include "core/desktop_entry.h"

#include "core/text.h"

namespace vornask {

namespace {

constexpr std::string_view kReservedExecCharacters = " \t\n\"'\\><~`$&;*?#()|";

// Inside double quotes these four keep their meaning unless escaped.
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The string escapes of the format, applied after quoting.
std::string escape_entry_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

Result<std::string> desktop_exec_argument(std::string_view argument) {
    if (!is_valid_utf8(argument)) return fail("程序路径不是 UTF-8 文字，写不进开机启动项");
    // Unsigned, so the bytes of non-ASCII UTF-8 characters are not taken for negative values below
    // 0x20.
    for (unsigned char c : argument)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return fail("程序路径里有控制字符，写不进开机启动项");
    std::string exec(argument);
    // An empty argument needs the quotes too, or nothing of it would be left on the line.
    if (exec.empty() || exec.find_first_of(kReservedExecCharacters) != std::string::npos)
        exec = quote_exec_argument(exec);
    std::string doubled;
    for (char c : exec) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    // Escaping comes last and doubles the backslashes quoting added: /a b$5% becomes "/a b\$5%",
    // then "/a b\$5%%", then "/a b\\$5%%".
    return escape_entry_string(doubled);
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
    if (text.size() > kDesktopEntryLimit) return std::nullopt;
    bool in_main_group = false;
    std::optional<std::string> found;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, end));
        // Without the npos case, end + 1 would wrap to 0 and a last line with no line feed would
        // loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            // Any other group header switches this off again, so the same key in a later group is
            // not picked up.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group || line.starts_with('#')) continue;
        // Splits at the first "=", so a value may hold more of them.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || trim_blanks(line.substr(0, eq)) != key) continue;
        found = std::string(trim_blanks(line.substr(eq + 1)));
    }
    return found;
}

}  // namespace vornask
