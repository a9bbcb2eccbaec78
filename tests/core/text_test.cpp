/*
 * Runs each text helper over a table of inputs and expected outputs, including ill-formed UTF-8
 * and characters of several bytes. Lengths and limits are in Unicode scalar values, not bytes. The
 * helpers are called separately and share nothing, so a table can grow without touching the
 * others.
 */
#include <gtest/gtest.h>

#include "core/text.h"

namespace vornask {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
    // U+200B has no White_Space property, so it stays although it is invisible. A byte that is not
    // UTF-8 also ends the trimming and is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\t\r\n x \n", "x"},
        {"\u3000全角空格\u3000", "全角空格"},
        {"\u00a0nbsp\u00a0", "nbsp"},
        {"\u2003em\u2028", "em"},
        {"\u200bzero-width stays\u200b", "\u200bzero-width stays\u200b"},
        {"中文", "中文"},
        {"\xff bad \xff", "\xff bad \xff"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Text, CountsScalarValues) {
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("你好，世界"), 5u);
    EXPECT_EQ(char_count("😀a"), 2u);
}

TEST(Text, LossyDecodingReplacesEachIllFormedSubsequence) {
    // A run that could still have become a character gives one U+FFFD: E4 BD lacks only its third
    // byte. C0 can start nothing, and A0 cannot follow ED nor 90 follow F4, so there each byte is
    // replaced by itself. The literals are split because a following a or b would be read as part
    // of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\xff" "b", "a\uFFFD" "b"},
        {"\xe4\xbd", "\uFFFD"},                       // truncated 3-byte sequence: one
        {"\xe4\xbd" "a", "\uFFFD" "a"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                 // overlong: two
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},       // surrogate: three
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xff\xfe{", "\uFFFD\uFFFD{"},
    };
    for (auto& [in, out] : cases) {
        EXPECT_EQ(decode_utf8_lossy(in), out);
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
}

TEST(Text, DebugQuotingEscapesQuotesBackslashesAndControlCharacters) {
    // The explicit length 4 keeps the NUL, at which a plain C string would end. U+0085 is a
    // control character and is escaped; U+00A0 lies just past that range and stays.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
        {"\u0085c1", R"("\u{85}c1")"},
        {"中文\u00a0", "\"中文\u00a0\""},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(debug_quoted(in), out);
}

TEST(Text, ValuePreviewShowsAShortTextWholeAndALongOneByItsStart) {
    // Eight characters still show whole; from nine on, the first four and an ellipsis remain, so
    // 123456789 gives 1234…. Control characters count and are not escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"12345678", "12345678"},
        {"123456789", "1234…"},
        {"sk-Secret0123456789", "sk-S…"},
        {"八个汉字八个汉字", "八个汉字八个汉字"},
        {"九个汉字九个汉字九", "九个汉字…"},
        {"😀😀😀😀😀😀😀😀😀", "😀😀😀😀…"},
        {"a\nb\tcdefgh", "a\nb\t…"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(value_preview(in), out) << in;
}

TEST(Text, ControlEscapingLeavesEverythingElseAlone) {
    // Unlike debug_quoted, this adds no quotes and leaves backslashes alone, so a line break and a
    // typed backslash-n look the same afterwards. E2 80 also begins U+202E (E2 80 AE), so a match
    // needs the third byte.
    const std::pair<std::string, std::string> cases[] = {
        {"plain 中文 \\ \"", "plain 中文 \\ \""},
        {"a\r\nb\t", R"(a\r\nb\t)"},
        {"\x1b[0m\x7f\u009b\u00a0", "\\u{1b}[0m\\u{7f}\\u{9b}\u00a0"},
        {std::string("\0", 1), R"(\0)"},
        // The direction controls: a log line must read left to right.
        {"a\u202Eb\u202Ac\u2066d\u2069e", R"(a\u{202e}b\u{202a}c\u{2066}d\u{2069}e)"},
        {"\u200E\u200F\u061C", R"(\u{200e}\u{200f}\u{61c})"},
        // Their neighbours are ordinary characters.
        {"\u200D\u2029\u202F\u2065\u206A\u061B\u061D", "\u200D\u2029\u202F\u2065\u206A\u061B\u061D"},
        // A cut-off sequence is copied as it is.
        {"x\xE2\x80", "x\xE2\x80"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(escape_control_chars(in), out) << out;
}

TEST(Text, TruncationCountsCharactersAndTrimsFirst) {
    std::string long_cjk;
    for (int i = 0; i < 250; ++i) long_cjk += "字";
    std::string first200;
    for (int i = 0; i < 200; ++i) first200 += "字";
    std::string exactly200(200, 'a');
    // The ellipsis comes on top of the limit: 250 characters cut at 200 give 201. The padded text
    // has 204 characters but 200 once trimmed, so it gets no ellipsis. With limit 0 only the
    // ellipsis is left, while an empty text stays empty.
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {long_cjk, 200, first200 + "…"},
        {exactly200, 200, exactly200},
        {"  " + exactly200 + "\n\u3000", 200, exactly200},
        {"  abc  ", 2, "ab…"},
        {"", 5, ""},
        {"abc", 0, "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
}  // namespace vornask
