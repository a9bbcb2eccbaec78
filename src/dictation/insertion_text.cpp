/*
 * Cleans text into valid UTF-8 without NULs, then splits such text into code points, relying on
 * that validity instead of checking lead or continuation bytes.
 */
#include "dictation/insertion_text.h"

#include "core/text.h"

namespace vornask {

std::string text_for_insertion(std::string_view text) {
    const std::string valid = decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        if (c == '\0') continue;
        // Drops the CR of a CR LF pair; the next pass copies the LF, so "a\r\nb" becomes "a\nb".
        if (c == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n') continue;
        out.push_back(c);
    }
    return out;
}

std::u32string utf8_to_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits; E4 BD A0 starts as 4, then grows to 0x13D and
        // 0x4F60.
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

}  // namespace vornask
