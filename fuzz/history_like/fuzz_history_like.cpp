// Arbitrary bytes as a history text and a search query: the search's own
// reading of LIKE must answer as SQLite's LIKE does (wherever SQLite accepts
// the pattern), however the bytes decode. The first byte says how many of the
// rest are the query; the others are the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/like_match.h"
#include "history/sqlite.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct SqliteLike {
    vornask::sqlite::Connection conn;
    vornask::sqlite::Statement stmt;  // finalised before its connection

    SqliteLike() {
        auto opened = vornask::sqlite::Connection::open(":memory:");
        check(opened.has_value());
        conn = std::move(*opened);
        auto prepared = conn.prepare("SELECT ?1 LIKE ?2 ESCAPE '\\'");
        check(prepared.has_value());
        stmt = std::move(*prepared);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view query = rest.substr(0, data[0] % (rest.size() + 1));
    std::string_view text = rest.substr(query.size());

    std::string pattern = "%";
    for (char c : query) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += '%';

    static SqliteLike sqlite;
    sqlite.stmt.reset();
    check(sqlite.stmt.bind(1, text).has_value());
    check(sqlite.stmt.bind(2, pattern).has_value());
    auto row = sqlite.stmt.step();
    check(row.has_value() && *row);
    check(LikeQuery(query).found_in(text) == (sqlite.stmt.column_int64(0) != 0));
    return 0;
}
