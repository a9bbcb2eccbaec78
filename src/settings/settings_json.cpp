/*
 * Converts settings between records and JSON in both directions. For reading, an entry point wraps
 * its input in a source, passes that to the shared record readers and turns a thrown ReadFault
 * into a failed Result. For writing, write_value picks the JSON form from the member's type and
 * recurses through the key tables, while JsonWriter looks after commas, nesting and indentation.
 * The pretty and the compact form come from the same walk and differ only by a flag in the writer.
 */
#include "settings/settings_json.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "settings/json_source.h"
#include "settings/record_reader.h"
#include "settings/settings_fields.h"

namespace vornask {

using settings_detail::ReadFault;
using settings_detail::TextSource;
using settings_detail::ValueSource;

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

Result<Settings> read_settings_value(const nlohmann::json& value) {
    // The readers signal a bad value by throwing ReadFault, which ends here and becomes an error
    // result. Other exception types pass through to the caller.
    try {
        ValueSource src(value);
        return settings_detail::read_settings(src);
    } catch (const ReadFault& fault) {
        return fail(fault.message);
    }
}

Result<SpeechSettings> speech_settings_from_value(const nlohmann::json& value) {
    try {
        ValueSource src(value);
        return settings_detail::read_speech_settings(src);
    } catch (const ReadFault& fault) {
        return fail(fault.message);
    }
}

Result<Settings> settings_from_value(std::string_view command, std::string_view key,
                                     const nlohmann::json& args) {
    // Stays null both when the arguments are no object and when the key is absent, so both give
    // the missing-key text. A key present with a JSON null counts as found and is left to the
    // reader.
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) value = &*it;
    }
    if (value == nullptr)
        return fail(invalid_args_message(command, key, missing_key_message(command, key)));
    auto settings = read_settings_value(*value);
    if (!settings) return fail(invalid_args_message(command, key, settings.error()));
    return settings;
}

Result<Settings> settings_from_json(std::string_view text) {
    try {
        TextSource src(text);
        Settings settings = settings_detail::read_settings(src);
        // Kept inside the try and after the record is read, so a ReadFault raised here also
        // becomes an error and the settings are not returned.
        src.finish();
        return settings;
    } catch (const ReadFault& fault) {
        return fail(fault.message);
    }
}

Result<Session> session_from_json(std::string_view text) {
    try {
        TextSource src(text);
        Session session = settings_detail::read_session(src);
        src.finish();
        return session;
    } catch (const ReadFault& fault) {
        return fail(fault.message);
    }
}

namespace {

// The shortest text that reads back as the same float: plain digits with a
// fraction for ordinary magnitudes ("0.2", "1.0", "0.001"), an exponent for
// very large or small ones ("1e20", "1.5e-7").
std::string format_f32(float value) {
    // The value must be finite, which number() checks first: an infinity has no 'e' for the code
    // below to find. Both zeros compare equal to 0.0f, so the sign bit has to tell them apart.
    if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[48];
    // Without a precision argument to_chars gives the fewest digits that read back exactly. A
    // float needs at most nine, so 48 bytes always suffice and ec is not looked at.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus; left in place, the plus would keep the exponent
    // at 0.
    if (exp_text[0] == '+') exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    int length = static_cast<int>(digits.size());
    // For 12.5 the scientific text is "1.25e+01": digits "125", exponent 1, so kk = 2 and k = -1.
    int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
    int k = kk - length;    // value = digits * 10^k
    // A whole number: 1500 has digits "15", kk = 4 and k = 2, giving "1500.0". 1e12 is the last
    // power of ten written out; 1e13 has kk = 14 and takes the exponent form.
    if (k >= 0 && kk <= 13) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 13) {
        // Here k is negative, so there are more digits than kk and the fraction is never empty:
        // "125" with kk = 2 gives "12.5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        // For 0.001, kk is -2, so two zeros go before the "1". The smallest power of ten in this
        // form is 0.000001; 1e-7 has kk = -6 and gets an exponent.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Writes the one layout in its two forms: compact, or pretty with two-space
// indentation.
class JsonWriter {
public:
    JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Writes the comma and line break that the entry needs before its name. Exactly one value has
    // to follow, because the value methods add no separators themselves.
    void key(std::string_view name) {
        item();
        string(name);
        out_ += pretty_ ? ": " : ":";
    }
    // An array element.
    void element() { item(); }

    void string(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        std::size_t run = 0;  // start of the bytes not yet copied
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and look like control
            // characters. As unsigned they pass the test below, so UTF-8 text is copied unescaped.
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(text.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
            }
        }
        out_.append(text.substr(run));
        out_ += '"';
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }
    void number(std::uint64_t value) { out_ += std::to_string(value); }
    // JSON has no notation for infinities or NaN.
    void number(float value) { out_ += std::isfinite(value) ? format_f32(value) : "null"; }

private:
    void open(char c) {
        out_ += c;
        has_items_.push_back(false);
    }
    void close(char c) {
        bool any = has_items_.back();
        // Popped before the line break, so the closing bracket is indented like its parent. An
        // empty container gets no break and stays "{}" or "[]".
        has_items_.pop_back();
        if (pretty_ && any) newline();
        out_ += c;
    }
    void item() {
        if (has_items_.back()) out_ += ',';
        has_items_.back() = true;
        if (pretty_) newline();
    }
    void newline() {
        out_ += '\n';
        out_.append(2 * has_items_.size(), ' ');
    }

    std::string& out_;
    bool pretty_;
    // One flag per open container, telling whether it already holds an item. The number of flags
    // is also the depth used for indentation.
    std::vector<bool> has_items_;
};

// Writes any settings member by its type; records walk their key tables, and
// the legacy speech members are left out (the migration has moved them).
template <class T>
void write_value(JsonWriter& w, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        w.string(value);
    } else if constexpr (is_choice<T>) {
        w.string(value.text());
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        if (value) w.string(*value);
        else w.null();
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
        // Without the cast a 32-bit value would be ambiguous between the integer and the float
        // overload of number().
        w.number(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        w.number(value);
    } else if constexpr (std::is_same_v<T, std::map<std::string, Channel>>) {
        w.begin_object();
        for (const auto& [name, channel] : value) {
            w.key(name);
            write_value(w, channel);
        }
        w.end_object();
    } else if constexpr (std::is_same_v<T, std::vector<AppRule>>) {
        w.begin_array();
        for (const AppRule& rule : value) {
            w.element();
            write_value(w, rule);
        }
        w.end_array();
    } else {
        // A new member type with neither a branch above nor a key table stops the build here.
        static_assert(settings_detail::HasFields<T>, "a settings member of a type without a writer");
        w.begin_object();
        settings_detail::for_each_field<T>([&](const auto& m) {
            // A run-time test, so write_value is still instantiated for the skipped members; that
            // is why it needs a branch for optional texts.
            if (!m.written) return;
            w.key(m.key);
            write_value(w, value.*m.field);
        });
        w.end_object();
    }
}

void write_settings(JsonWriter& w, const Settings& s) { write_value(w, s); }

}  // namespace

std::string settings_pretty_json(const Settings& settings) {
    std::string out;
    out.reserve(128);
    JsonWriter w(out, true);
    write_settings(w, settings);
    return out;
}

void serialize_settings(const Settings& settings, std::string& out) {
    JsonWriter w(out, false);
    write_settings(w, settings);
}

}  // namespace vornask
