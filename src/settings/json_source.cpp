/*
 * Reads JSON one value at a time for callers that know which fields they want, either straight
 * from text (TextSource) or from a parsed nlohmann::json tree (ValueSource). A caller opens a
 * container with a begin call, steps through it with next_key or next_element, reads each value,
 * and closes it with the matching end call. In text, member_value must come between a key and its
 * value, to take the colon. FieldReads sits on either source and adds the number ranges and the
 * null test. Faults leave as a thrown ReadFault; those raised in text end with a line and column.
 */
#include "settings/json_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "core/text.h"

namespace vornask::settings_detail {

namespace {

// The reader's fault texts, worded as the well-known Rust JSON reader words
// them, so that a fault looks the same whichever program last wrote the file.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Objects and arrays may nest this deep; one more level is a fault.
constexpr std::size_t kMaxDepth = 127;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Takes an int so that the -1 peek gives at the end of the text falls through to -1 as well, the
// same as any byte that is not a hex digit.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string invalid_type_message(std::string_view what, std::string_view expected) {
    return "invalid type: " + std::string(what) + ", expected " + std::string(expected);
}

// For a value of the right kind that is out of bounds, such as -1 for a u64; invalid_type_message
// is for the wrong kind altogether.
std::string invalid_value_message(std::string_view what, std::string_view expected) {
    return "invalid value: " + std::string(what) + ", expected " + std::string(expected);
}

std::string describe_integer(std::uint64_t n) { return "integer `" + std::to_string(n) + "`"; }

std::string describe_integer(std::int64_t n) { return "integer `" + std::to_string(n) + "`"; }

std::string describe_float(double x) {
    std::string text;
    if (std::isnan(x)) {
        text = "NaN";
    } else if (std::isinf(x)) {
        text = x < 0 ? "-inf" : "inf";
    } else {
        // The shortest digits come from to_chars; they are then laid out in
        // plain positional form.
        char buf[64];
        // The shortest form that reads back as the same double has at most 17 digits, so with
        // sign, point and exponent it fits the buffer easily.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        std::string_view sci(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
        bool negative = !sci.empty() && sci[0] == '-';
        if (negative) sci.remove_prefix(1);
        std::size_t e_pos = sci.find('e');
        std::string digits;
        // Only the digits are kept, without the point: 1.5e-07 gives "15", and the exponent alone
        // says where the point goes back.
        for (char c : sci.substr(0, e_pos))
            if (c != '.') digits += c;
        int exponent = 0;
        if (e_pos != std::string_view::npos) {
            std::string_view exp = sci.substr(e_pos + 1);
            // from_chars does not accept a leading plus sign, which to_chars writes for exponents
            // of zero and above.
            if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
            std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
        }
        if (digits == "0") exponent = 0;
        long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
        long count = static_cast<long>(digits.size());
        if (negative) text += '-';
        // Three layouts by where the point falls. 1.5e-07 has point -6, giving "0.", six zeros and
        // "15". 1.5e+03 has point 4 with two digits, giving "1500.0". 1.25e+01 has point 2 with
        // three digits, giving "12.5". The middle one adds ".0" so that a whole number still shows
        // as a float.
        if (point <= 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-point), '0');
            text += digits;
        } else if (point >= count) {
            text += digits;
            text.append(static_cast<std::size_t>(point - count), '0');
            text += ".0";
        } else {
            text += digits.substr(0, static_cast<std::size_t>(point));
            text += '.';
            text += digits.substr(static_cast<std::size_t>(point));
        }
    }
    return "floating point `" + text + "`";
}

std::string describe_string(std::string_view text) {
    return "string " + debug_quoted(value_preview(text));
}

// ---------------------------------------------------------------------------
// TextSource

int TextSource::peek() const {
    // The cast keeps bytes from 0x80 up positive, so -1 can only mean the end of the text.
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
}

int TextSource::next_char() {
    int c = peek();
    // At the end the index stays put, so repeated calls keep giving -1 and never run past the
    // text.
    if (c >= 0) ++index_;
    return c;
}

int TextSource::skip_whitespace() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
        ++index_;
    }
    return peek();
}

std::string TextSource::position_text(std::size_t index) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A fault found after the offending byte was taken: the position names it.
void TextSource::fail_here(std::string message) const {
    throw ReadFault{message + position_text(index_)};
}

// A fault found by looking at the next byte without taking it.
void TextSource::fail_at_peek(std::string message) const {
    // The byte ahead is counted as if taken, so it is the one named; at the end of the text there
    // is none, and min keeps the place at the last byte.
    throw ReadFault{message + position_text(std::min(text_.size(), index_ + 1))};
}

// Expects the opening bracket to be the next byte. The depth is tested before the bracket is
// taken, so the fault names the bracket that went too deep.
void TextSource::open_container() {
    if (first_.size() >= kMaxDepth) fail_at_peek(kRecursionLimit);
    ++index_;
    // first_ has one entry per open container, 1 until next_item has handed out its first item.
    // Its size is therefore also the depth, and the end calls must pop exactly what was pushed
    // here.
    first_.push_back(1);
}

// The caller has seen and taken the first letter; `rest` is the remainder of the word. What
// follows the word is not looked at, so in "nullx" the x is left for the next call to trip over.
void TextSource::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        int c = next_char();
        if (c < 0) fail_here(kEofValue);
        if (c != static_cast<unsigned char>(expected)) fail_here(kExpectedIdent);
    }
}

std::uint16_t TextSource::parse_hex4() {
    // Fewer than four bytes left is reported as a text cut short, placed at its end, before any
    // digit is judged.
    if (index_ + 4 > text_.size()) {
        index_ = text_.size();
        fail_here(kEofString);
    }
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
        int digit = hex_value(next_char());
        if (digit < 0) fail_here(kInvalidEscape);
        // Each digit shifts the value by four bits: 00e9 gives 0xE9.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// The backslash was taken by parse_string. With `validate` off, as in skipped values, bad
// surrogates pass, but an unknown escape letter or a bad hex digit is still a fault.
void TextSource::parse_escape(std::string& out, bool validate) {
    int c = next_char();
    switch (c) {
        // fail_here throws, so this case does not run into the next one.
        case -1: fail_here(kEofString);
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: fail_here(kInvalidEscape);
    }
    char32_t unit = parse_hex4();
    // A trailing surrogate with no leading one before it stands for no character.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (validate) fail_here(kLoneSurrogate);
        return;  // a skipped value may hold one; nothing is kept of it
    }
    // Outside the surrogate range one unit is a whole code point.
    if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(out, unit);
        return;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (peek() != '\\' || index_ + 1 >= text_.size() || text_[index_ + 1] != 'u') {
        // Whatever follows stays untaken, and parse_string goes on with it as ordinary content.
        if (!validate) return;
        if (peek() < 0) fail_here(kEofString);
        // The index moves past a backslash, if there is one, and then past the byte that broke the
        // pair, so the fault names that byte; a text that ends on the way is reported as an
        // unfinished string.
        if (peek() == '\\') ++index_;
        if (peek() < 0) fail_here(kEofString);
        ++index_;
        fail_here(kEndOfHexEscape);
    }
    // Past the backslash and the u, so that parse_hex4 starts on the digits.
    index_ += 2;
    char32_t trail = parse_hex4();
    if (trail < 0xDC00 || trail > 0xDFFF) {
        if (validate) fail_here(kLoneSurrogate);
        return;
    }
    // Each unit of the pair carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
    // U+1F600.
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
}

// Reads a string whose opening quote was taken.
void TextSource::parse_string(std::string& out, bool validate) {
    out.clear();
    for (;;) {
        if (index_ >= text_.size()) fail_here(kEofString);
        unsigned char c = static_cast<unsigned char>(text_[index_]);
        if (c == '"') {
            ++index_;
            // Checked once on the finished text, since a character of several bytes is only whole
            // when all its bytes have been copied.
            if (validate && !is_valid_utf8(out)) fail_here(kInvalidCodePoint);
            return;
        }
        if (c == '\\') {
            ++index_;
            parse_escape(out, validate);
        } else if (c < 0x20) {
            ++index_;
            fail_here(kControlCharacter);
        } else {
            // Copy the run of plain bytes at once.
            std::size_t end = index_;
            // The run stops at the three things the branches above deal with: a quote, a backslash
            // or a control byte. It holds at least one byte, so the outer loop always moves on.
            while (end < text_.size()) {
                unsigned char d = static_cast<unsigned char>(text_[end]);
                if (d == '"' || d == '\\' || d < 0x20) break;
                ++end;
            }
            out.append(text_.substr(index_, end - index_));
            index_ = end;
        }
    }
}

// Converts the number text from `start` to here. A magnitude beyond the range
// of a double is a fault; one too small for it is zero.
Number TextSource::float_token(std::size_t start, bool convert) {
    Number n;
    n.kind = Number::Float;
    // A skipped number needs only its syntax checked, so 1e999 in an unknown field is no fault.
    if (!convert) return n;
    std::string_view token = text_.substr(start, index_ - start);
    double value = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars gives the same error for too large and too small and leaves `value` alone, so the
    // text itself has to tell them apart.
    if (ec == std::errc::result_out_of_range) {
        // Which side of the range: the decimal exponent of the first
        // significant digit decides.
        long exponent = 0;
        std::size_t e = token.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view exp = token.substr(e + 1);
            bool neg = !exp.empty() && exp[0] == '-';
            if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
            long magnitude = 0;
            // The cap keeps an exponent of very many digits from overflowing a long; it is already
            // far beyond what a double can hold.
            for (char c : exp) magnitude = std::min(magnitude * 10 + (c - '0'), 100000L);
            exponent = neg ? -magnitude : magnitude;
        }
        std::string_view mantissa = token.substr(0, e);
        std::size_t dot = mantissa.find('.');
        std::string_view integer = mantissa.substr(0, dot);
        // The minus sign is skipped together with leading zeros, so only a digit that counts is
        // found.
        std::size_t first_nonzero = integer.find_first_not_of("-0");
        if (first_nonzero != std::string_view::npos) {
            // Each integer digit from the first nonzero one on raises the exponent: 123.4e400
            // comes to 403, which is too large.
            exponent += static_cast<long>(integer.size() - first_nonzero);
        } else if (dot != std::string_view::npos) {
            std::string_view fraction = mantissa.substr(dot + 1);
            std::size_t nz = fraction.find_first_not_of('0');
            // Zeros right after the point lower it: 0.001e-400 comes to -402, which is too small
            // and becomes zero.
            exponent -= static_cast<long>(nz == std::string_view::npos ? fraction.size() : nz);
        }
        if (exponent > 0) fail_here(kNumberOutOfRange);
        // The sign survives, so -1e-400 reads as -0.0.
        value = token[0] == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || std::isinf(value)) {
        fail_here(kNumberOutOfRange);
    }
    n.f = value;
    return n;
}

// Takes an optional fraction and exponent; true when there was either.
bool TextSource::scan_fraction_and_exponent() {
    bool any = false;
    if (peek() == '.') {
        any = true;
        ++index_;
        // A point needs a digit after it, so "1." and "1.e5" are faults. The byte is only looked
        // at here, hence fail_at_peek; the exponent below takes its byte first and uses fail_here,
        // and both name the offending byte.
        if (!is_digit(peek())) fail_at_peek(peek() < 0 ? kEofValue : kInvalidNumber);
        while (is_digit(peek())) ++index_;
    }
    if (peek() == 'e' || peek() == 'E') {
        any = true;
        ++index_;
        if (peek() == '+' || peek() == '-') ++index_;
        int d = next_char();
        if (d < 0) fail_here(kEofValue);
        if (!is_digit(d)) fail_here(kInvalidNumber);
        while (is_digit(peek())) ++index_;
    }
    return any;
}

// `start` is where the number's text begins (its minus sign included); the
// sign, if any, was taken.
Number TextSource::parse_integer(bool positive, std::size_t start, bool convert) {
    int c = next_char();
    if (c < 0) fail_here(kEofValue);
    if (!is_digit(c)) fail_here(kInvalidNumber);
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    bool too_large = false;
    if (c == '0') {
        // Only one leading zero.
        if (is_digit(peek())) fail_at_peek(kInvalidNumber);
    } else {
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            // Tests before multiplying, because unsigned overflow would wrap unnoticed.
            // 18446744073709551615 just fits: its last 5 passes, where a 6 would set too_large.
            // The remaining digits are still taken, since float_token converts the whole text.
            if (too_large || significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                too_large = true;  // held as a float from here on
            else
                significand = significand * 10 + digit;
            ++index_;
        }
    }
    // The scan must stand on the left: it takes the fraction and exponent, and with too_large
    // first they would be left in the text.
    if (scan_fraction_and_exponent() || too_large) return float_token(start, convert);
    Number n;
    if (positive) {
        n.kind = Number::Unsigned;
        n.u = significand;
        return n;
    }
    // -0 and anything below the smallest 64-bit integer are floats.
    auto negated = static_cast<std::int64_t>(~significand + 1);
    // Two's complement negation done in unsigned arithmetic, where 2^63 cannot overflow.
    // 9223372036854775808 becomes the smallest int64 and stays signed; one more turns positive and
    // lands here, as does 0, which gives -0.0.
    if (negated >= 0) {
        n.kind = Number::Float;
        n.f = -static_cast<double>(significand);
    } else {
        n.kind = Number::Signed;
        n.i = negated;
    }
    return n;
}

Number TextSource::parse_number(bool convert) {
    // Marks the minus sign too, so that float_token converts the number with its sign.
    std::size_t start = index_;
    bool positive = true;
    if (peek() == '-') {
        ++index_;
        positive = false;
    }
    return parse_integer(positive, start, convert);
}

// Takes the value ahead, which a field does not accept, and names it.
std::string TextSource::describe_next_value() {
    int c = skip_whitespace();
    switch (c) {
        case 'n': ++index_; parse_ident("ull"); return "null";
        case 't': ++index_; parse_ident("rue"); return "boolean `true`";
        case 'f': ++index_; parse_ident("alse"); return "boolean `false`";
        case '"': {
            ++index_;
            std::string text;
            parse_string(text, true);
            return describe_string(text);
        }
        // A list or an object is named by its bracket alone and not taken, so the place in the
        // fault is just before it.
        case '[': return "sequence";
        case '{': return "map";
        default: break;
    }
    if (c == '-' || is_digit(c)) {
        Number n = parse_number(true);
        switch (n.kind) {
            case Number::Unsigned: return describe_integer(n.u);
            case Number::Signed: return describe_integer(n.i);
            case Number::Float: return describe_float(n.f);
        }
    }
    fail_at_peek(kExpectedValue);
}

// Takes the wrong value before complaining, so a number or string is quoted and the place is after
// it. A value that is itself broken raises its own syntax fault instead. Callers rule out the end
// of the text first.
void TextSource::type_fault(std::string_view expected) {
    std::string what = describe_next_value();
    fail_here(invalid_type_message(what, expected));
}

// A record may be written as an object or as a plain array of its fields in order. The Shape
// returned decides how to go on: keys and end_object, or elements and end_record_array.
Shape TextSource::begin_record(std::string_view expected) {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    if (c == '{') {
        open_container();
        return Shape::Object;
    }
    if (c == '[') {
        open_container();
        return Shape::Array;
    }
    type_fault(expected);
}

void TextSource::begin_map(std::string_view expected) {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    if (c != '{') type_fault(expected);
    open_container();
}

void TextSource::begin_seq(std::string_view expected) {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    if (c != '[') type_fault(expected);
    open_container();
}

// Moves to the next item and puts its first byte in `c`, untaken; false at the closing bracket,
// which also stays. For [1,2] the first call stops at 1 and clears the first-item mark, the second
// takes the comma and stops at 2, the third sees the bracket. After a comma `c` may be a closing
// bracket or -1, and the callers must test for both.
bool TextSource::next_item(int close, const char* comma_or_close, const char* eof, int& c) {
    c = skip_whitespace();
    if (c == close) return false;
    if (c == ',' && !first_.back()) {
        ++index_;
        c = skip_whitespace();
    } else if (c >= 0) {
        if (!first_.back()) fail_at_peek(comma_or_close);
        first_.back() = 0;
    } else {
        fail_at_peek(eof);
    }
    return true;
}

bool TextSource::next_key_impl(std::string& key, bool validate) {
    int c;
    if (!next_item('}', kExpectedObjectCommaOrEnd, kEofObject, c)) return false;
    if (c == '"') {
        ++index_;
        parse_string(key, validate);
        return true;
    }
    // Only a comma just before can bring a closing brace this far, since next_item returns false
    // for any other.
    if (c == '}') fail_at_peek(kTrailingComma);
    if (c < 0) fail_at_peek(kEofValue);
    fail_at_peek(kKeyMustBeString);
}

bool TextSource::next_key(std::string& key) { return next_key_impl(key, true); }

// Called between next_key and the read of the value, to take the colon.
void TextSource::member_value() {
    int c = skip_whitespace();
    if (c == ':') {
        ++index_;
        return;
    }
    fail_at_peek(c < 0 ? kEofObject : kExpectedColon);
}

bool TextSource::next_element() {
    int c;
    if (!next_item(']', kExpectedListCommaOrEnd, kEofList, c)) return false;
    // As in next_key_impl, a closing bracket seen here follows a comma.
    if (c == ']') fail_at_peek(kTrailingComma);
    if (c < 0) fail_at_peek(kEofValue);
    return true;
}

void TextSource::end_object() {
    // next_key stopped at the closing brace.
    ++index_;
    first_.pop_back();
}

void TextSource::end_seq() {
    // next_element stopped at the closing bracket.
    ++index_;
    first_.pop_back();
}

// Closes a record read as an array, where the caller may stop after its last field without asking
// for another element. It works either way, because next_element leaves the bracket in place. With
// two fields, [1,2,3] fails with trailing characters and [1,2,] with a trailing comma.
void TextSource::end_record_array() {
    int c = skip_whitespace();
    if (c == ']') {
        ++index_;
        first_.pop_back();
        return;
    }
    if (c == ',') {
        ++index_;
        fail_at_peek(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters);
    }
    fail_at_peek(c < 0 ? kEofList : kTrailingCharacters);
}

// Checks the syntax of a value and keeps nothing of it. It calls itself for nested values, and the
// depth limit in open_container bounds that recursion.
void TextSource::skip_value() {
    int c = skip_whitespace();
    std::string scratch;
    switch (c) {
        case -1: fail_at_peek(kEofValue);
        case 'n': ++index_; parse_ident("ull"); return;
        case 't': ++index_; parse_ident("rue"); return;
        case 'f': ++index_; parse_ident("alse"); return;
        case '"': ++index_; parse_string(scratch, false); return;
        case '[':
            open_container();
            while (next_element()) skip_value();
            end_seq();
            return;
        case '{':
            open_container();
            // Keys of skipped objects are read without the UTF-8 and surrogate checks, like
            // skipped strings.
            while (next_key_impl(scratch, false)) {
                member_value();
                skip_value();
            }
            end_object();
            return;
        default:
            if (c == '-' || is_digit(c)) {
                parse_number(false);
                return;
            }
            fail_at_peek(kExpectedValue);
    }
}

std::string TextSource::read_string() {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    // type_fault throws, so past this line the next byte is the opening quote.
    if (c != '"') type_fault("a string");
    ++index_;
    std::string out;
    parse_string(out, true);
    return out;
}

bool TextSource::take_null() {
    // Anything but a null is left in place with only the white space before it taken, so the
    // caller can go on to read the value.
    if (skip_whitespace() != 'n') return false;
    ++index_;
    parse_ident("ull");
    return true;
}

bool TextSource::read_bool() {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    if (c == 't') {
        ++index_;
        parse_ident("rue");
        return true;
    }
    if (c == 'f') {
        ++index_;
        parse_ident("alse");
        return false;
    }
    type_fault("a boolean");
}

Number TextSource::read_number(std::string_view expected) {
    int c = skip_whitespace();
    if (c < 0) fail_at_peek(kEofValue);
    // A JSON number starts with a minus sign or a digit; parse_number checks the rest.
    if (c != '-' && !is_digit(c)) type_fault(expected);
    return parse_number(true);
}

void TextSource::finish() {
    // Called once the outermost value is read: only white space may follow it.
    if (skip_whitespace() >= 0) fail_at_peek(kTrailingCharacters);
}

// ---------------------------------------------------------------------------
// ValueSource

std::string ValueSource::describe_current() const {
    const nlohmann::json& v = *current_;
    switch (v.type()) {
        case nlohmann::json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_unsigned:
            return describe_integer(v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: {
            auto i = v.get<std::int64_t>();
            // The tree may hold a non-negative number as signed; it is described by the same words
            // as an unsigned one.
            if (i >= 0) return describe_integer(static_cast<std::uint64_t>(i));
            return describe_integer(i);
        }
        case nlohmann::json::value_t::number_float: return describe_float(v.get<double>());
        case nlohmann::json::value_t::string: return describe_string(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::binary: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "null";
    }
}

void ValueSource::type_fault(std::string_view expected) const {
    // A tree has no lines or columns, so the message goes out without a place.
    throw ReadFault{invalid_type_message(describe_current(), expected)};
}

void ValueSource::push(const nlohmann::json& node) {
    // One frame for each open container: `member` walks an object, `element` counts through an
    // array. The frame points into the tree, which must therefore outlive the reading and stay
    // unchanged during it.
    Frame frame{&node, node.cbegin(), 0};
    frames_.push_back(frame);
}

Shape ValueSource::begin_record(std::string_view expected) {
    if (current_->is_object()) {
        push(*current_);
        return Shape::Object;
    }
    if (current_->is_array()) {
        push(*current_);
        return Shape::Array;
    }
    type_fault(expected);
}

void ValueSource::begin_map(std::string_view expected) {
    if (!current_->is_object()) type_fault(expected);
    push(*current_);
}

void ValueSource::begin_seq(std::string_view expected) {
    if (!current_->is_array()) type_fault(expected);
    push(*current_);
}

bool ValueSource::next_key(std::string& key) {
    Frame& frame = frames_.back();
    if (frame.member == frame.node->cend()) return false;
    key = frame.member.key();
    // The value is made current together with its key, before the step to the next member, so
    // reads that follow apply to this key.
    current_ = &frame.member.value();
    ++frame.member;
    return true;
}

bool ValueSource::next_element() {
    Frame& frame = frames_.back();
    // Once all elements are handed out this keeps returning false and current_ stays on the last
    // one.
    if (frame.element >= frame.node->size()) return false;
    current_ = &(*frame.node)[frame.element];
    ++frame.element;
    return true;
}

void ValueSource::end_record_array() {
    Frame& frame = frames_.back();
    // `element` is the number of elements asked for, so fewer than the size means the array holds
    // more than the record has fields: three elements read as two fields give "invalid length 3".
    if (frame.element < frame.node->size())
        throw ReadFault{"invalid length " + std::to_string(frame.node->size()) +
                        ", expected fewer elements in array"};
    frames_.pop_back();
}

std::string ValueSource::read_string() {
    if (!current_->is_string()) type_fault("a string");
    return current_->get<std::string>();
}

bool ValueSource::read_bool() {
    if (!current_->is_boolean()) type_fault("a boolean");
    return current_->get<bool>();
}

Number ValueSource::read_number(std::string_view expected) const {
    Number n;
    if (current_->is_number_unsigned()) {
        n.u = current_->get<std::uint64_t>();
    } else if (current_->is_number_integer()) {
        const auto i = current_->get<std::int64_t>();
        // A non-negative integer goes into `u` whichever way the tree stored it, so the range
        // checks in FieldReads see 5 the same from either source.
        if (i >= 0) n.u = static_cast<std::uint64_t>(i);
        else n = {Number::Signed, 0, i, 0};
    } else if (current_->is_number_float()) {
        n = {Number::Float, 0, 0, current_->get<double>()};
    } else {
        type_fault(expected);
    }
    return n;
}

// ---------------------------------------------------------------------------
// FieldReads

template <class Source>
void FieldReads<Source>::duplicate_field(std::string_view key) {
    source().fail_here("duplicate field `" + std::string(key) + "`");
}

template <class Source>
std::optional<std::string> FieldReads<Source>::read_optional_string() {
    // A null is taken and means no value; otherwise a string must follow, and any other kind is a
    // fault.
    if (source().take_null()) return std::nullopt;
    return source().read_string();
}

template <class Source>
std::uint64_t FieldReads<Source>::read_u64() {
    Number n = source().read_number("u64");
    switch (n.kind) {
        case Number::Unsigned: return n.u;
        // -1 is an integer but out of range, so it is an invalid value. A float is an invalid type
        // even when whole: 5.0 is refused, and so is -0, which parse_integer makes a float.
        case Number::Signed: source().fail_here(invalid_value_message(describe_integer(n.i), "u64"));
        case Number::Float: break;
    }
    source().fail_here(invalid_type_message(describe_float(n.f), "u64"));
}

template <class Source>
std::uint32_t FieldReads<Source>::read_u32() {
    Number n = source().read_number("u32");
    switch (n.kind) {
        case Number::Unsigned:
            // 4294967295 is the largest accepted; one more is refused instead of being cut to its
            // low 32 bits.
            if (n.u > std::numeric_limits<std::uint32_t>::max())
                source().fail_here(invalid_value_message(describe_integer(n.u), "u32"));
            return static_cast<std::uint32_t>(n.u);
        case Number::Signed: source().fail_here(invalid_value_message(describe_integer(n.i), "u32"));
        case Number::Float: break;
    }
    source().fail_here(invalid_type_message(describe_float(n.f), "u32"));
}

template <class Source>
float FieldReads<Source>::read_f32() {
    // All three kinds are accepted, so 1 and 1.0 read alike. A float has 24 significant bits, so
    // 16777217 comes back as 16777216.
    Number n = source().read_number("f32");
    switch (n.kind) {
        case Number::Unsigned: return static_cast<float>(n.u);
        case Number::Signed: return static_cast<float>(n.i);
        case Number::Float: break;
    }
    return static_cast<float>(n.f);
}

// The FieldReads members are defined in a .cpp, where other files cannot instantiate them, so both
// sources are instantiated here; a third source would need its own line.
template class FieldReads<TextSource>;
template class FieldReads<ValueSource>;

}  // namespace vornask::settings_detail
