#pragma once
// What a selection offers: each target with the bytes its conversion gives.
// No X11 type crosses this header.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornask {

enum class SelectionName { clipboard, primary };

struct SelectionTarget {
    std::string target;  // atom name the requestor asks for ("UTF8_STRING", "image/png")
    std::string type;    // atom name of the property type the answer carries
    int format = 8;      // 8, 16 or 32 bits per element
    // The property's elements as Xlib hands them over: bytes for format 8,
    // shorts for 16, longs (8 bytes on 64-bit) for 32.
    std::string bytes;
};

using SelectionContents = std::vector<SelectionTarget>;

// Bytes one element of a property of that format takes as Xlib hands it over.
inline std::size_t element_size(int format) {
    return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

// The targets a text is served under: UTF8_STRING, STRING (Latin-1, other
// characters as '?') and TEXT (answered as UTF8_STRING); with `secret`, the
// hint that clipboard managers leave out of their history.
SelectionContents text_selection_contents(std::string_view utf8, bool secret);

// Adds (or replaces) the history-exclusion hint.
void mark_selection_secret(SelectionContents& contents);

inline constexpr std::string_view kSecretHintTarget = "x-kde-passwordManagerHint";

// Latin-1 bytes to UTF-8, as a STRING target is read.
std::string latin1_to_utf8(std::string_view latin1);

// Bytes a set of targets occupies.
std::size_t contents_size(const SelectionContents& contents);

}  // namespace vornask
