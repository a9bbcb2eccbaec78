#include "core/text.h"

#include <cstdio>

namespace vornask {
namespace {

// Decodes one scalar value at text[i]; returns the number of bytes it takes,
// or 0 when the bytes there are ill-formed. `valid_prefix` receives how many
// bytes form the longest prefix that could still begin a valid sequence.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out,
                       std::size_t& valid_prefix) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    valid_prefix = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        out = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        out = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        out = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    valid_prefix = 1;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return 0;
        unsigned char b = byte(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        out = (out << 6) | (b & 0x3F);
        valid_prefix = k + 1;
    }
    return need + 1;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(text, i, c, prefix);
        if (n == 0 || !is_unicode_whitespace(c)) break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last scalar value.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(text, start, c, prefix);
        if (n != end - start || !is_unicode_whitespace(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(text, i, c, prefix);
        i += n ? n : 1;
    }
    return count;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(bytes, i, c, prefix);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(bytes, i, c, prefix);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += prefix ? prefix : 1;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// The characters that set the direction of the text around them (Unicode's
// Bidi_Control): the arabic letter mark U+061C, the marks U+200E and U+200F,
// the embeddings and overrides U+202A to U+202E and the isolates U+2066 to
// U+2069. One of them in a message can make the rest of its line read
// backwards.
bool is_bidi_control(unsigned code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The code of the two- or three-byte UTF-8 character at `i`, when it is one
// of the C1 block or a direction control; 0 otherwise. `width` is its length.
unsigned wide_control_at(std::string_view text, std::size_t i, std::size_t& width) {
    auto byte = [&](std::size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
    if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) {
        width = 2;
        return b1;
    }
    if (b0 == 0xD8 && b1 == 0x9C) {
        width = 2;
        return 0x061C;
    }
    if (b0 == 0xE2 && (b1 == 0x80 || b1 == 0x81) && (b2 & 0xC0) == 0x80) {
        unsigned code = 0x2000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        if (is_bidi_control(code)) {
            width = 3;
            return code;
        }
    }
    return 0;
}

// Walks the text, handing each control character (C0, DEL, the C1 block,
// which arrives as two bytes, and the direction controls, as `wide`) to
// `escape` and copying everything else.
template <class Escape>
void copy_escaping(std::string& out, std::string_view text, Escape escape) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 1;
        unsigned code = wide_control_at(text, i, width);
        if (code == 0) code = static_cast<unsigned char>(text[i]);
        if (!escape(out, code, width > 1)) out.append(text.substr(i, width));
        i += width;
    }
}

void escape_as_hex(std::string& out, unsigned code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", code);
    out += hex;
}

// "\0", "\t", "\r", "\n" or "\u{1b}" style for a control character of the
// C0 or C1 block or DEL; false for any other.
bool escape_control(std::string& out, unsigned code, bool wide) {
    switch (code) {
        case '\0': out += "\\0"; return true;
        case '\t': out += "\\t"; return true;
        case '\r': out += "\\r"; return true;
        case '\n': out += "\\n"; return true;
        default: break;
    }
    bool c1 = wide && code >= 0x80 && code <= 0x9F;
    if (code >= 0x20 && code != 0x7F && !c1) return false;
    escape_as_hex(out, code);
    return true;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    copy_escaping(out, text, [](std::string& o, unsigned code, bool wide) {
        if (code == '"') {
            o += "\\\"";
            return true;
        }
        if (code == '\\') {
            o += "\\\\";
            return true;
        }
        return escape_control(o, code, wide);
    });
    out += '"';
    return out;
}

std::string escape_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    copy_escaping(out, text, [](std::string& o, unsigned code, bool wide) {
        if (wide && is_bidi_control(code)) {
            escape_as_hex(o, code);
            return true;
        }
        return escape_control(o, code, wide);
    });
    return out;
}

std::string value_preview(std::string_view text) {
    constexpr std::size_t kShownWhole = 8, kShownStart = 4;
    std::size_t end = 0, count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        if (count == kShownStart) end = i;
        if (count == kShownWhole) return std::string(text.substr(0, end)) + "…";
        char32_t c;
        std::size_t prefix;
        std::size_t n = decode_one(text, i, c, prefix);
        i += n ? n : 1;
    }
    return std::string(text);
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
    std::string_view trimmed = trim(text);
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < trimmed.size() && count < limit) {
        // Step over one scalar value: a lead byte and its continuation bytes.
        ++i;
        while (i < trimmed.size() && (static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    if (i >= trimmed.size()) return std::string(trimmed);
    return std::string(trimmed.substr(0, i)) + "…";
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

}  // namespace vornask
