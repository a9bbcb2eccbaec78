// The history page's search. A row matches when the query is empty, when one
// of its texts holds the query as SQL's LIKE '%query%' finds it (like_match.h),
// or when its lower-cased program name is in the page's list. Any query but
// the empty one first takes candidate ids, newest first, from the indexes of
// search_index.h and holds each candidate row to that rule, so the answer is
// the rule's own while only the rows near the answer are read.
#include <optional>
#include <set>
#include <vector>

#include "core/json_text.h"
#include "core/text.h"
#include "history/history_db.h"
#include "history/like_match.h"
#include "history/search_index.h"

namespace vornask {

namespace {

constexpr std::string_view kColumns =
    "SELECT id, created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, stt_ms, "
    "llm_ms, status, error";
constexpr int kAppExe = 3, kRawText = 4, kFinalText = 5;

// The list statement, used for the empty query: ?1 '%%', ?2 limit, ?3 the
// program list as a JSON array.
constexpr std::string_view kList =
    "SELECT id, created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, stt_ms, "
    "llm_ms, status, error FROM history "
    "WHERE ?1 = '%%' OR final_text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\' "
    "OR app_exe LIKE ?1 ESCAPE '\\' OR lower(app_exe) IN (SELECT value FROM json_each(?3)) "
    "ORDER BY id DESC LIMIT ?2";

// The rows with, after the list's columns, whether the program is in the
// list ?1: every row, newest first, for a query no index can look up, and
// one candidate row, ?2 its id.
constexpr int kListed = 12;
constexpr std::string_view kEveryRow =
    "SELECT id, created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, stt_ms, "
    "llm_ms, status, error, lower(app_exe) IN (SELECT value FROM json_each(?1)) FROM history "
    "ORDER BY id DESC";
constexpr std::string_view kCandidateRow =
    "SELECT id, created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, stt_ms, "
    "llm_ms, status, error, lower(app_exe) IN (SELECT value FROM json_each(?1)) FROM history "
    "WHERE id = ?2";

constexpr std::string_view kLowerCase = "SELECT lower(?1)";

// The most three-character pieces of a query looked up in the index: a
// longer query is looked up by this many of its pieces, taken at even steps
// from its first to its last, as every piece more costs the index another
// walk over the rows holding it, while a query this long is already rare.
constexpr std::size_t kTrigramsLookedUp = 32;

constexpr std::string_view kProgramNames =
    "SELECT DISTINCT value FROM json_each(?1) WHERE type = 'text'";

static_assert(kList.starts_with(kColumns) && kEveryRow.starts_with(kColumns) &&
              kCandidateRow.starts_with(kColumns));

enum class Route { whole_table, trigrams, grams };

// Which index can name every row the query matches. Where the indexes and LIKE
// could read bytes differently (text that is not UTF-8, which LIKE decodes
// leniently, or stops at a NUL), the table is read as it stands.
Route route_for(std::string_view q) {
    if (q.empty() || !is_valid_utf8(q) || q.find('\0') != std::string_view::npos)
        return Route::whole_table;
    if (char_count(q) >= 3) return Route::trigrams;
    for (std::size_t i = 0; i < q.size(); ++i) {
        auto c = static_cast<unsigned char>(q[i]);
        // White space and control characters split the pieces apart.
        if (c <= 0x20 || c == 0x7f) return Route::whole_table;
        // LIKE reads a stray continuation byte as U+0080..U+00BF and a broken
        // sequence as U+FFFD; the pieces keep the bytes, so these characters
        // could miss a program name that is not UTF-8.
        if (c == 0xC2 && i + 1 < q.size() && static_cast<unsigned char>(q[i + 1]) <= 0xBF)
            return Route::whole_table;
    }
    if (q.find("\xEF\xBF\xBD") != std::string_view::npos) return Route::whole_table;
    return Route::grams;
}

// The fewest characters LIKE can read `q` as: every byte that is not a UTF-8
// continuation byte starts one, and LIKE stops at a NUL. A text holding the
// query has at least that many characters, and so at least that many bytes.
std::size_t fewest_like_chars(std::string_view q) {
    q = q.substr(0, q.find('\0'));
    std::size_t n = 0;
    for (char c : q)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Byte offsets of the characters of valid UTF-8 text, and its end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The character positions of up to kTrigramsLookedUp three-character pieces
// of a text of `chars` characters (more than kTrigramsLookedUp + 2), at even
// steps from its first piece to its last.
std::vector<std::size_t> sampled_pieces(std::size_t chars) {
    std::size_t pieces = chars - 2;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kTrigramsLookedUp; ++i)
        out.push_back(i * (pieces - 1) / (kTrigramsLookedUp - 1));
    return out;
}

// The text as one FTS5 phrase: in quotes, its quotes doubled.
std::string phrase(std::string_view text) {
    std::string expr = "\"";
    for (char c : text) {
        if (c == '"') expr += '"';
        expr += c;
    }
    return expr + '"';
}

sqlite::Expected<void> read_rows(sqlite::Statement& stmt, std::vector<HistoryEntry>& rows,
                                 std::size_t limit) {
    while (rows.size() < limit) {
        auto more = stmt.step();
        if (!more) return vornask::unexpected(more.error());
        if (!*more) break;
        rows.push_back(map_history_row(stmt));
    }
    return {};
}

// A statement that yields ids in descending order, one at a time.
class IdStream {
public:
    explicit IdStream(sqlite::Statement& stmt) : stmt_(&stmt) {}
    sqlite::Expected<void> advance() {
        auto more = stmt_->step();
        if (!more) return vornask::unexpected(more.error());
        head_ = *more ? std::optional(stmt_->column_int64(0)) : std::nullopt;
        return {};
    }
    const std::optional<std::int64_t>& head() const { return head_; }

private:
    sqlite::Statement* stmt_;
    std::optional<std::int64_t> head_;
};

class Search {
public:
    Search(HistoryDb::Locked& db, std::string_view trimmed, std::string names_json,
           std::uint32_t limit)
        : db_(db), trimmed_(trimmed), names_json_(std::move(names_json)), limit_(limit) {}

    sqlite::Expected<std::vector<HistoryEntry>> run() {
        if (trimmed_.empty()) return every_row();
        auto longest = longest_text();
        if (!longest) return vornask::unexpected(longest.error());
        // No text can hold the query (a pasted page, say): only the program
        // list can match, and no text need be read.
        if (*longest && static_cast<std::int64_t>(fewest_like_chars(trimmed_)) > **longest)
            return through_indexes(std::nullopt, nullptr);
        const LikeQuery like(trimmed_);
        Route route = route_for(trimmed_);
        if (route == Route::whole_table) return whole_table(like);
        auto text = text_candidates(route);
        if (!text) return vornask::unexpected(text.error());
        return through_indexes(std::move(*text), &like);
    }

private:
    // None when the bound is not known: another program may have left it
    // missing, not a number or not above zero.
    sqlite::Expected<std::optional<std::int64_t>> longest_text() {
        auto stmt = db_.statement(kLongestText);
        if (!stmt) return vornask::unexpected(stmt.error());
        auto row = (*stmt)->step();
        if (!row) return vornask::unexpected(row.error());
        if (!*row) return std::optional<std::int64_t>();
        return (*stmt)->column_int64(0);
    }

    sqlite::Expected<std::string> lower_case(std::string_view text) {
        auto stmt = db_.statement(kLowerCase);
        if (!stmt) return vornask::unexpected(stmt.error());
        if (auto r = (*stmt)->bind(1, text); !r) return vornask::unexpected(r.error());
        auto row = (*stmt)->step();
        if (!row) return vornask::unexpected(row.error());
        return (*stmt)->column_text(0);
    }

    // The statement naming the rows that may contain the query, newest first.
    sqlite::Expected<HistoryDb::CachedStatement> text_candidates(Route route) {
        if (route == Route::grams) {
            auto stmt = db_.statement(kGramCandidates);
            if (!stmt) return vornask::unexpected(stmt.error());
            if (auto r = (*stmt)->bind(1, trimmed_); !r) return vornask::unexpected(r.error());
            return std::move(*stmt);
        }
        // The index holds lower() of each text; the query is read the same way.
        auto lowered = lower_case(trimmed_);
        if (!lowered) return vornask::unexpected(lowered.error());
        std::string_view text = *lowered;
        std::vector<std::size_t> starts = char_starts(text);
        const std::size_t chars = starts.size() - 1;
        std::vector<std::size_t> at;
        if (chars - 2 <= kTrigramsLookedUp)
            for (std::size_t i = 0; i + 2 < chars; ++i) at.push_back(i);
        else
            at = sampled_pieces(chars);
        // Each piece is looked up on its own, never as a phrase: the index
        // checks a phrase's positions, which in a row of one character
        // repeated costs the row's length times the phrase's. The row check
        // puts the pieces in order.
        std::set<std::string_view> pieces;
        for (std::size_t i : at) pieces.insert(text.substr(starts[i], starts[i + 3] - starts[i]));
        std::string match;
        for (std::string_view piece : pieces) {
            if (!match.empty()) match += " AND ";
            match += phrase(piece);
        }
        auto stmt = db_.statement(kTrigramsCandidates);
        if (!stmt) return vornask::unexpected(stmt.error());
        if (auto r = (*stmt)->bind(1, match); !r) return vornask::unexpected(r.error());
        return std::move(*stmt);
    }

    sqlite::Expected<std::vector<HistoryEntry>> every_row() {
        auto stmt = db_.statement(kList);
        if (!stmt) return vornask::unexpected(stmt.error());
        auto& list = **stmt;
        if (auto r = list.bind(1, "%%"); !r) return vornask::unexpected(r.error());
        if (auto r = list.bind(2, std::int64_t{limit_}); !r) return vornask::unexpected(r.error());
        if (auto r = list.bind(3, names_json_); !r) return vornask::unexpected(r.error());
        std::vector<HistoryEntry> rows;
        if (auto r = read_rows(list, rows, limit_); !r) return vornask::unexpected(r.error());
        return rows;
    }

    // Whether the row `stmt` stands on (columns as in kEveryRow) matches: its
    // program is in the list, or, when `like` is given, one of its texts holds
    // the query. LIKE reads a number as its text but never matches a BLOB or
    // a NULL.
    static bool matches(const sqlite::Statement& stmt, const LikeQuery* like) {
        if (stmt.column_int64(kListed) != 0) return true;
        if (!like) return false;
        for (int column : {kFinalText, kRawText, kAppExe}) {
            auto type = stmt.column_type(column);
            if (type == sqlite::Statement::Type::blob || type == sqlite::Statement::Type::null)
                continue;
            if (like->found_in(stmt.column_view(column))) return true;
        }
        return false;
    }

    sqlite::Expected<std::vector<HistoryEntry>> whole_table(const LikeQuery& like) {
        auto stmt = db_.statement(kEveryRow);
        if (!stmt) return vornask::unexpected(stmt.error());
        if (auto r = (*stmt)->bind(1, names_json_); !r) return vornask::unexpected(r.error());
        std::vector<HistoryEntry> rows;
        while (rows.size() < limit_) {
            auto more = (*stmt)->step();
            if (!more) return vornask::unexpected(more.error());
            if (!*more) break;
            if (matches(**stmt, &like)) rows.push_back(map_history_row(**stmt));
        }
        return rows;
    }

    // Merges the candidate streams (the text's, when its text can match, and
    // one per program name), newest id first, and keeps the rows that match;
    // without `like`, only by their program.
    sqlite::Expected<std::vector<HistoryEntry>> through_indexes(
        std::optional<HistoryDb::CachedStatement> text, const LikeQuery* like) {
        std::vector<sqlite::Statement> programs;
        if (auto r = program_streams(programs); !r) return vornask::unexpected(r.error());

        std::vector<IdStream> streams;
        if (text) streams.emplace_back(**text);
        for (auto& p : programs) streams.emplace_back(p);
        for (auto& s : streams)
            if (auto r = s.advance(); !r) return vornask::unexpected(r.error());

        auto candidate = db_.statement(kCandidateRow);
        if (!candidate) return vornask::unexpected(candidate.error());
        if (auto r = (*candidate)->bind(1, names_json_); !r) return vornask::unexpected(r.error());
        std::vector<HistoryEntry> rows;
        while (rows.size() < limit_) {
            std::optional<std::int64_t> newest;
            for (const auto& s : streams)
                if (s.head() && (!newest || *s.head() > *newest)) newest = s.head();
            if (!newest) break;
            for (auto& s : streams)
                if (s.head() == newest)
                    if (auto r = s.advance(); !r) return vornask::unexpected(r.error());
            if (auto r = check_candidate(**candidate, *newest, like, rows); !r)
                return vornask::unexpected(r.error());
        }
        return rows;
    }

    // Only the id is bound anew, so the statement is not prepared again.
    sqlite::Expected<void> check_candidate(sqlite::Statement& candidate, std::int64_t id,
                                           const LikeQuery* like, std::vector<HistoryEntry>& rows) {
        candidate.rewind();
        if (auto r = candidate.bind(2, id); !r) return r;
        auto found = candidate.step();
        if (!found) return vornask::unexpected(found.error());
        if (*found && matches(candidate, like)) rows.push_back(map_history_row(candidate));
        return {};
    }

    // One statement per distinct name, as SQL reads the JSON list, so each
    // walks its program's rows newest first through history_app.
    sqlite::Expected<void> program_streams(std::vector<sqlite::Statement>& out) {
        auto names = db_.statement(kProgramNames);
        if (!names) return vornask::unexpected(names.error());
        if (auto r = (*names)->bind(1, names_json_); !r) return r;
        for (;;) {
            auto more = (*names)->step();
            if (!more) return vornask::unexpected(more.error());
            if (!*more) return {};
            auto stmt = db_.connection().prepare(kProgramRows);
            if (!stmt) return vornask::unexpected(stmt.error());
            if (auto r = stmt->bind(1, (*names)->column_text(0)); !r) return r;
            out.push_back(std::move(*stmt));
        }
    }

    HistoryDb::Locked& db_;
    std::string_view trimmed_;
    std::string names_json_;
    std::uint32_t limit_;
};

}  // namespace

Result<std::vector<HistoryEntry>> query_history(HistoryDb& db, std::string_view query,
                                                const std::optional<std::vector<std::string>>& apps,
                                                std::uint32_t limit) {
    auto names = nlohmann::json::array();
    if (apps)
        for (const auto& name : *apps) names.push_back(name);
    // Replace, not throw, should a name not be UTF-8: it cannot match then.
    std::string names_json = compact_json(names);

    auto locked = db.lock();
    auto rows = Search(locked, trim(query), std::move(names_json), limit).run();
    if (!rows) return fail(rows.error().message);
    return std::move(*rows);
}

}  // namespace vornask
