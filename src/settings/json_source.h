#pragma once
// The two places a settings record is read from: the text of a file, read by
// a strict JSON reader of our own (the DOM of nlohmann::json keeps neither
// repeated keys nor positions), and a parsed value sent by a page. Both offer
// the same small pull interface to the record readers of record_reader.h, so
// the key tables, defaults and messages exist once. Their differences:
//   - the file is read in text order, and a repeated key is a fault; a parsed
//     value's members come in ascending key order and cannot repeat;
//   - a record written as a too long array is "trailing characters" in a file
//     and "invalid length n, …" in a value;
//   - a file fault ends with " at line L column C".
// A fault is thrown as ReadFault and caught by the entry points; it never
// leaves this folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornask::settings_detail {

struct ReadFault {
    std::string message;
};

enum class Shape { Object, Array };

// The wording of the reader's messages.
std::string invalid_type_message(std::string_view what, std::string_view expected);
std::string invalid_value_message(std::string_view what, std::string_view expected);
std::string describe_integer(std::uint64_t n);
std::string describe_integer(std::int64_t n);
// "floating point `400.0`": the shortest text that reads back as the same
// number, written out without an exponent and always with a fraction.
std::string describe_float(double x);
// "string \"a\\\"b\"": quotes, backslashes and control characters escaped;
// a text longer than 8 characters is shown by its first 4 and "…" (it may be
// a key in the wrong place).
std::string describe_string(std::string_view text);

// A number as a source found it.
struct Number {
    enum Kind { Unsigned, Signed, Float } kind = Unsigned;
    std::uint64_t u = 0;  // Unsigned: an integer from 0 up
    std::int64_t i = 0;   // Signed: a negative integer
    double f = 0;         // Float: any other (a fraction, an exponent, -0, beyond 64 bits)
};

// The reads of a field's value that are the same over both sources, written
// once, with their messages: each source says whether its next value is null
// (take_null), finds its number (read_number) and raises a fault where it
// stands (fail_here).
template <class Source>
class FieldReads {
public:
    [[noreturn]] void duplicate_field(std::string_view key);
    std::optional<std::string> read_optional_string();
    std::uint64_t read_u64();
    std::uint32_t read_u32();
    float read_f32();

private:
    Source& source() { return static_cast<Source&>(*this); }
};

// A strict RFC 8259 reader over a text. Positions count lines from 1 and
// bytes within the line.
class TextSource : public FieldReads<TextSource> {
public:
    explicit TextSource(std::string_view text) : text_(text) {}

    Shape begin_record(std::string_view expected);
    void begin_map(std::string_view expected);
    void begin_seq(std::string_view expected);
    // Next member of the open object: its key; false at the closing brace.
    bool next_key(std::string& key);
    // Between a key and its value (the colon).
    void member_value();
    void skip_value();
    // Next element of the open array; false at the closing bracket.
    bool next_element();
    void end_object();
    void end_seq();
    // Closes a record written as an array once all its fields were read.
    void end_record_array();
    std::string read_string();
    bool read_bool();

    // Only white space may follow the top-level value.
    void finish();

private:
    friend class FieldReads<TextSource>;
    // Takes the value when it is null.
    bool take_null();

    int peek() const;
    int next_char();
    int skip_whitespace();
    void open_container();
    // Steps over the comma before the next member or element of the open
    // container, leaving c at the item's first byte; false at `close`.
    bool next_item(int close, const char* comma_or_close, const char* eof, int& c);
    bool next_key_impl(std::string& key, bool validate);
    void parse_ident(std::string_view rest);
    void parse_string(std::string& out, bool validate);
    void parse_escape(std::string& out, bool validate);
    std::uint16_t parse_hex4();
    Number parse_number(bool convert);
    Number parse_integer(bool positive, std::size_t start, bool convert);
    bool scan_fraction_and_exponent();
    Number float_token(std::size_t start, bool convert);
    std::string describe_next_value();
    Number read_number(std::string_view expected);

    [[noreturn]] void fail_here(std::string message) const;
    [[noreturn]] void fail_at_peek(std::string message) const;
    [[noreturn]] void type_fault(std::string_view expected);
    std::string position_text(std::size_t index) const;

    std::string_view text_;
    std::size_t index_ = 0;
    // One entry per open object or array: no member or element met yet.
    std::vector<char> first_;
};

// Walks a parsed value. Objects are std::map based, so members come in
// ascending byte order of their keys.
class ValueSource : public FieldReads<ValueSource> {
public:
    explicit ValueSource(const nlohmann::json& value) : current_(&value) {}

    Shape begin_record(std::string_view expected);
    void begin_map(std::string_view expected);
    void begin_seq(std::string_view expected);
    bool next_key(std::string& key);
    void member_value() {}
    void skip_value() {}
    bool next_element();
    void end_object() { frames_.pop_back(); }
    void end_seq() { frames_.pop_back(); }
    void end_record_array();
    std::string read_string();
    bool read_bool();

private:
    friend class FieldReads<ValueSource>;
    bool take_null() const { return current_->is_null(); }
    Number read_number(std::string_view expected) const;
    [[noreturn]] void fail_here(std::string message) const { throw ReadFault{std::move(message)}; }

    struct Frame {
        const nlohmann::json* node;
        nlohmann::json::const_iterator member;
        std::size_t element = 0;
    };

    std::string describe_current() const;
    [[noreturn]] void type_fault(std::string_view expected) const;
    void push(const nlohmann::json& node);

    const nlohmann::json* current_;
    std::vector<Frame> frames_;
};

extern template class FieldReads<TextSource>;
extern template class FieldReads<ValueSource>;

}  // namespace vornask::settings_detail
