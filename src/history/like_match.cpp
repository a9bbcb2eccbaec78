#include "history/like_match.h"

#include <cstdint>

namespace vornask {

namespace {

// The value bits of a byte that starts a character; SQLite's reader keeps
// these for every byte from 0xC0 up, the last two included.
std::uint32_t lead_bits(unsigned char c) {
    if (c < 0xE0) return c & 0x1F;
    if (c < 0xF0) return c & 0x0F;
    if (c < 0xF8) return c & 0x07;
    if (c < 0xFC) return c & 0x03;
    if (c < 0xFE) return c & 0x01;
    return 0;
}

// Reads characters one by one as LIKE does: a byte below 0xC0 is a character
// of its own (a stray continuation byte reads as U+0080..U+00BF); a byte from
// 0xC0 up takes every continuation byte after it, however many, and what that
// gives below U+0080, in the surrogates or as U+FFFE/U+FFFF reads as U+FFFD.
// ASCII letters come back in lower case, the only case LIKE folds.
class LikeReader {
public:
    // LIKE takes a value as a C string: a NUL ends it.
    explicit LikeReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}

    bool done() const { return at_ == bytes_.size(); }

    char32_t next() {
        auto c = static_cast<unsigned char>(bytes_[at_++]);
        if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        if (c < 0xC0) return c;
        std::uint32_t v = lead_bits(c);
        while (at_ < bytes_.size() && (static_cast<unsigned char>(bytes_[at_]) & 0xC0) == 0x80)
            v = (v << 6) + (static_cast<unsigned char>(bytes_[at_++]) & 0x3F);
        if (v < 0x80 || (v & 0xFFFFF800) == 0xD800 || (v & 0xFFFFFFFE) == 0xFFFE) return 0xFFFD;
        return v;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

LikeQuery::LikeQuery(std::string_view query) : at_end_(query.find('\0') != std::string_view::npos) {
    for (LikeReader reader(query); !reader.done();) chars_.push_back(reader.next());
    // Knuth, Morris and Pratt: each prefix's longest border, from the shorter ones.
    resume_.assign(chars_.size(), 0);
    std::size_t border = 0;
    for (std::size_t i = 1; i < chars_.size(); ++i) {
        while (border > 0 && chars_[i] != chars_[border]) border = resume_[border - 1];
        if (chars_[i] == chars_[border]) ++border;
        resume_[i] = border;
    }
}

bool LikeQuery::found_in(std::string_view text) const {
    // "%" alone, or a query that starts with a NUL, matches every text.
    if (chars_.empty()) return true;
    std::size_t matched = 0;
    bool ends_here = false;
    for (LikeReader reader(text); !reader.done();) {
        char32_t c = reader.next();
        while (matched > 0 && c != chars_[matched]) matched = resume_[matched - 1];
        if (c == chars_[matched]) ++matched;
        ends_here = matched == chars_.size();
        if (ends_here) {
            if (!at_end_) return true;
            matched = resume_[matched - 1];
        }
    }
    return ends_here;
}

}  // namespace vornask
