/*
 * Builds the list of targets under which a text is offered as a selection, with the same text held
 * as UTF-8 and as Latin-1, and converts Latin-1 back.
 */
#include "platform/x11/clipboard/selection_contents.h"

#include <algorithm>

#include "core/text.h"

namespace vornask {

namespace {

// UTF-8 to Latin-1; characters outside it (and ill-formed bytes) become '?'.
std::string utf8_to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // The loop depends on well-formed input: it reads valid[i + 1] and advances by the length the
    // lead byte implies, with no bounds check.
    std::string valid = decode_utf8_lossy(utf8);
    for (std::size_t i = 0; i < valid.size();) {
        auto lead = static_cast<unsigned char>(valid[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which fits one Latin-1 byte.
        if (length == 2)
            c = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3F);
        out.push_back(length <= 2 && c <= 0xFF ? static_cast<char>(c) : '?');
        i += length;
    }
    return out;
}

}  // namespace

SelectionContents text_selection_contents(std::string_view utf8, bool secret) {
    SelectionContents contents{
        {"UTF8_STRING", "UTF8_STRING", 8, std::string(utf8)},
        {"STRING", "STRING", 8, utf8_to_latin1(utf8)},
        {"TEXT", "UTF8_STRING", 8, std::string(utf8)},
    };
    if (secret) mark_selection_secret(contents);
    return contents;
}

void mark_selection_secret(SelectionContents& contents) {
    // An existing hint is removed first, so marking contents twice still leaves one entry.
    std::erase_if(contents, [](const SelectionTarget& t) { return t.target == kSecretHintTarget; });
    contents.push_back({std::string(kSecretHintTarget), std::string(kSecretHintTarget), 8, "secret"});
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    // The unsigned type keeps bytes from 0x80 up as code points 128 to 255 instead of negative
    // values.
    for (unsigned char c : latin1) append_utf8(out, c);
    return out;
}

std::size_t contents_size(const SelectionContents& contents) {
    std::size_t total = 0;
    for (const auto& t : contents) total += t.bytes.size();
    return total;
}

}  // namespace vornask
