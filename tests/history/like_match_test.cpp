// The search's own reading of LIKE is held to SQLite's LIKE itself, on texts
// chosen where the two could part: case outside ASCII, bytes that are not
// UTF-8 (each decoded as SQLite decodes it), NULs, wildcards, and the long
// repetitive texts on which SQLite's way is slow and the search's must not
// lose track of a partial match.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "history/like_match.h"
#include "history/sqlite.h"

namespace vornask {
namespace {

// What SQLite answers for `text LIKE '%query%' ESCAPE '\'`, the wildcards of
// the query escaped as the list statement escapes them.
class SqliteLike {
public:
    SqliteLike() {
        auto conn = sqlite::Connection::open(":memory:");
        EXPECT_TRUE(conn) << conn.error().message;
        conn_ = std::move(*conn);
        auto stmt = conn_.prepare("SELECT ?1 LIKE ?2 ESCAPE '\\'");
        EXPECT_TRUE(stmt) << stmt.error().message;
        stmt_ = std::move(*stmt);
    }

    bool found(std::string_view text, std::string_view query) {
        std::string pattern = "%";
        for (char c : query) {
            if (c == '\\' || c == '%' || c == '_') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        stmt_.reset();
        EXPECT_TRUE(stmt_.bind(1, text));
        EXPECT_TRUE(stmt_.bind(2, pattern));
        auto row = stmt_.step();
        EXPECT_TRUE(row && *row) << (row ? "no row" : row.error().message);
        return stmt_.column_int64(0) != 0;
    }

private:
    sqlite::Connection conn_;
    sqlite::Statement stmt_;  // finalised before its connection
};

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(LikeQuery, FindsWhatSqlitesLikeFinds) {
    const std::string ha = "哈";
    struct Case {
        const char* name;
        std::string text, query;
    } cases[] = {
        {"ASCII case either way", "Meeting NOTES", "meeting notes"},
        {"ASCII case in the query", "meeting notes", "MEETING"},
        {"no case outside ASCII", "Straße ÄÖÜ", "äöü"},
        {"no sharp s folding", "STRASSE", "straße"},
        {"wildcards are literal", "50% off", "50%"},
        {"an underscore is literal", "axb", "a_b"},
        {"a backslash is literal", "a\\b", "a\\b"},
        {"Chinese", "明天下午三点开会", "三点开"},
        {"absent", "明天下午三点开会", "四点"},
        {"query longer than the text", "ab", "abc"},
        {"a partial match restarts inside itself", "aaab", "aab"},
        {"overlapping borders", "abaabaabab", "abaabab"},
        {"border then mismatch", "abababac", "ababac"},
        {"a NUL ends the text", std::string("abc\0def", 7), "def"},
        {"text up to its NUL", std::string("abc\0def", 7), "bc"},
        {"a NUL in the query makes it end the text", "xabcabc", std::string("abc\0zz", 6)},
        {"... and then a text going on after it fails", "xabcabcd", std::string("abc\0zz", 6)},
        {"... ending at the NUL of the text", std::string("xab\0c", 5), std::string("ab\0", 3)},
        {"a query that starts with a NUL matches everything", "anything", std::string("\0x", 2)},
        {"... even the empty text", "", std::string("\0x", 2)},
        {"U+FFFF reads as U+FFFD", "a\uffffb", "a\ufffdb"},
        {"U+FFFE reads as U+FFFD", "\ufffe", "\ufffd"},
        {"the replacement character itself", "\ufffd", "\ufffd"},
        {"a lone lead byte reads as U+FFFD", "a\xc3" "b", "a\ufffdb"},
        {"an overlong form reads as U+FFFD", "\xc1\x81", "\ufffd"},
        {"an overlong A is not A", "\xc1\x81", "A"},
        {"an encoded surrogate reads as U+FFFD", "x\xed\xa0\x80", "x\ufffd"},
        {"extra continuation bytes make another character", "\xc3\xa9\xa9", "é"},
        {"a stray continuation byte reads as its own number", "\x80", "\u0080"},
        {"stray continuation bytes in the query", "a\xbf" "b", "\xbf" "b"},
        {"a lead byte with too few continuations", "\xe4\xb8", "\xe4\xb8"},
        {"bytes from F8 up", "\xf8\x88\x80\x80\x80", "\xf8\x88\x80\x80\x80"},
        {"FE and FF", "\xfe\xff", "\xff"},
        {"five-byte form of a Chinese character", "\xf8\x80\x84\xb8\xad", "中"},
        {"invalid bytes end before ASCII", "\xe4" "a", "a"},
        {"long repetitive row, query at its end", repeat(ha, 500) + "啊", repeat(ha, 201) + "啊"},
        {"long repetitive row, query not in it", repeat(ha, 100) + "啊" + repeat(ha, 400),
         repeat(ha, 200) + "啊"},
        {"long repetitive row, query longer than its run", repeat(ha, 500), repeat(ha, 501)},
        {"long repetitive row, query in case", repeat("aB", 300) + "c", repeat("Ab", 150) + "C"},
    };
    SqliteLike sqlite;
    for (const auto& c : cases) {
        bool want = sqlite.found(c.text, c.query);
        EXPECT_EQ(LikeQuery(c.query).found_in(c.text), want)
            << c.name << ": " << debug_quoted(c.text) << " LIKE " << debug_quoted(c.query);
    }
}

// Short texts and queries of bytes drawn from those where decoding and case
// folding have their edges, a fixed sequence so every run checks the same.
TEST(LikeQuery, AgreesWithSqliteOnMixedBytes) {
    const char alphabet[] = {'a', 'A', 'b', '\\', '%', '_', '\0', '\x80', '\xbf', '\xc1',
                             '\xc3', '\xa9', '\xe4', '\xb8', '\xad', '\xed', '\xa0', '\xef',
                             '\xbd', '\xbe', '\xf8', '\xff'};
    std::mt19937 random(43);
    auto draw = [&](std::size_t longest) {
        std::string out(random() % (longest + 1), ' ');
        for (char& c : out) c = alphabet[random() % sizeof alphabet];
        return out;
    };
    SqliteLike sqlite;
    for (int i = 0; i < 20000; ++i) {
        std::string text = draw(8), query = draw(4);
        ASSERT_EQ(LikeQuery(query).found_in(text), sqlite.found(text, query))
            << debug_quoted(text) << " LIKE " << debug_quoted(query);
    }
}

// SQLite refuses a pattern over 50,000 bytes; the search does not.
TEST(LikeQuery, AQueryOver50000BytesIsFound) {
    const std::string query = repeat("会议", 10'000);  // 60,000 bytes
    EXPECT_TRUE(LikeQuery(query).found_in("前言" + query + "后记"));
    EXPECT_TRUE(LikeQuery(query).found_in(query));
    EXPECT_FALSE(LikeQuery(query).found_in(query.substr(0, query.size() - 3)));
    EXPECT_FALSE(LikeQuery(query + "。").found_in(query + query));
}

}  // namespace
}  // namespace vornask
