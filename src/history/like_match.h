#pragma once
// The history search's rule is SQLite's `text LIKE '%query%' ESCAPE '\'` with
// the query's wildcards escaped. SQLite answers it by trying the query at every
// character of the text, which on a long repetitive text costs the text's
// length times the query's (seconds for a few hundred rows), and it refuses a
// pattern over 50,000 bytes. This answers the same question in time linear in
// both lengths, and for a query of any length.
#include <cstddef>
#include <string_view>
#include <vector>

namespace vornask {

class LikeQuery {
public:
    // `query` as the search has it (trimmed, wildcards not yet escaped).
    explicit LikeQuery(std::string_view query);

    // Whether SQLite's LIKE finds the query in `text`, a TEXT value's bytes
    // (a BLOB never matches; the caller tells them apart). Both are read as
    // LIKE reads them: each character decoded leniently from whatever bytes
    // are there, ASCII letters in either case, and a NUL ending the text.
    bool found_in(std::string_view text) const;

private:
    std::vector<char32_t> chars_;  // the query's characters, ASCII letters in lower case
    // For each prefix of the query, the length of its longest proper prefix
    // that is also its suffix: where the search resumes after a mismatch.
    std::vector<std::size_t> resume_;
    // A NUL in the query ends LIKE's pattern there, and with it the final
    // '%': the text must then end with what came before it.
    bool at_end_ = false;
};

}  // namespace vornask
