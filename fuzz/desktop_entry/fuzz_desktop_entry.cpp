// Arbitrary bytes as a start-up entry found on disk, and as the path of the
// program written into one. Reading may not crash or hang; a path that can
// be written reads back, by the format's own rules, as exactly that path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop_entry.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A desktop-entry reader's view of one Exec argument: string escapes first,
// then "%%", then the quoting rule. None when the text breaks the rules.
std::optional<std::string> read_exec_argument(std::string_view written) {
    std::string unescaped;
    for (std::size_t i = 0; i < written.size(); ++i) {
        char c = written[i];
        if (c != '\\') {
            unescaped += c;
            continue;
        }
        if (++i == written.size()) return std::nullopt;
        switch (written[i]) {
            case '\\': unescaped += '\\'; break;
            case 'n': unescaped += '\n'; break;
            case 't': unescaped += '\t'; break;
            case 'r': unescaped += '\r'; break;
            case 's': unescaped += ' '; break;
            default: return std::nullopt;
        }
    }
    std::string fields;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        fields += unescaped[i];
        if (unescaped[i] == '%') {
            if (i + 1 == unescaped.size() || unescaped[i + 1] != '%') return std::nullopt;
            ++i;
        }
    }
    if (fields.empty() || fields.front() != '"') {
        if (fields.find_first_of(" \t\n\"'\\><~`$&;*?#()|") != std::string::npos) return std::nullopt;
        return fields;
    }
    if (fields.size() < 2 || fields.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
        char c = fields[i];
        if (c == '\\') {
            if (i + 2 == fields.size()) return std::nullopt;
            char next = fields[++i];
            if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
            out += next;
        } else {
            if (c == '"' || c == '`' || c == '$') return std::nullopt;
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto exec = desktop_entry_value(text, "Exec");
    if (exec) check(exec->find('\n') == std::string::npos);

    auto written = desktop_exec_argument(text);
    if (written) {
        check(written->find('\n') == std::string::npos);
        auto back = read_exec_argument(*written);
        check(back.has_value() && *back == text);
        // The line it goes into reads back as written.
        auto value = desktop_entry_value("[Desktop Entry]\nExec=" + *written + " --hidden\n", "Exec");
        check(value.has_value() && *value == *written + " --hidden");
    }
    return 0;
}
