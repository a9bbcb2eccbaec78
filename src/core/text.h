#pragma once
// UTF-8 text helpers shared by every subsystem. "Trim" removes Unicode white
// space (NBSP and the ideographic space U+3000 included); "characters" are
// Unicode scalar values.
#include <cstddef>
#include <string>
#include <string_view>

namespace vornask {

bool is_unicode_whitespace(char32_t c);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Scalar values in a valid UTF-8 text (an ill-formed byte counts as one).
std::size_t char_count(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, each maximal ill-formed subsequence replaced by
// U+FFFD, as the WHATWG and Unicode recommendations describe.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one scalar value.
void append_utf8(std::string& out, char32_t c);

// The text in double quotes the way error messages quote a value: quotes,
// backslashes and control characters (C0, DEL and the two-byte C1 block)
// escaped, "\\0" for NUL and "\\u{1b}" style for the rest.
std::string debug_quoted(std::string_view text);

// The text with only its control characters escaped, in the same forms as
// debug_quoted, so that it stays on one line and carries no terminal codes;
// also the characters that set the text's direction (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), so that none can make the
// line read backwards.
std::string escape_control_chars(std::string_view text);

// What a message may show of a string value it quotes: the whole text up to
// 8 characters, otherwise its first 4 characters and "…", so that a key
// typed into the wrong field never shows whole in a message or the log.
std::string value_preview(std::string_view text);

// The trimmed text, cut to `limit` characters with "…" appended when longer.
std::string truncate_chars(std::string_view text, std::size_t limit);

// ASCII lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace vornask
