#pragma once
// Indexes kept beside the history table so that a search and clearing cost in
// proportion to what they return or delete, not to the size of the table:
// - history_trigrams: every three-character piece of the three searched
//   columns, lower-cased the way LIKE folds case (ASCII only), so a query of
//   three or more characters is the lookup of its pieces (of a long one,
//   some of them);
// - history_grams: every one- and two-character piece, for shorter queries;
// - history_app: the lower-cased program name, for the program list;
// - history_size: the number of history rows;
// - history_longest: a bound on the longest searched text.
// Triggers keep them in step with every insert, update and delete, also those
// made by another connection, so they live in the same file. The two counts,
// which another program can still set wrong, are recounted at every opening;
// one missing or not a number (and a longest text not above zero) counts as
// unknown, and the trim never takes from a count how many rows to delete.
// Only SQLite's built-in FTS5 and SQL functions are used, so any program that
// can open the file can still write to it.
#include <cstdint>

#include "history/sqlite.h"

namespace vornask {

// Creates the indexes when the file lacks any of them (a file written before
// they existed, or one left half-made) and fills them from the rows already
// there, in one transaction.
sqlite::Expected<void> ensure_search_index(sqlite::Connection& conn);

// Deletes every history row and empties the indexes at once, instead of row by
// row through the delete trigger. Run inside the caller's transaction.
sqlite::Expected<void> clear_history_and_index(sqlite::Connection& conn);

// Sets history_size and history_longest from the rows when they are wrong:
// another program may have changed them, or changed the table without the
// triggers (a REPLACE run without recursive triggers deletes rows unseen).
// A history_longest above the longest text is left: it is still a bound.
sqlite::Expected<void> recount_kept_counts(sqlite::Connection& conn);

// Deletes every row but the ?1 newest by id. It walks those ?1 ids, as the
// count in history_size, which would spare that, may be wrong.
inline constexpr const char* kPruneBeyond =
    "DELETE FROM history WHERE id <= (SELECT id FROM history ORDER BY id DESC LIMIT 1 OFFSET ?1)";

// Ids, newest first, of the rows that match the FTS5 expression bound to ?1:
// lower-cased pieces of the query, all of which a row must hold, for the row
// check to confirm.
inline constexpr const char* kTrigramsCandidates =
    "SELECT rowid FROM history_trigrams WHERE history_trigrams MATCH ?1 ORDER BY rowid DESC";

// The same for one or two characters, none of them white space or a control
// character (those separate the pieces).
inline constexpr const char* kGramCandidates =
    "SELECT rowid FROM history_grams "
    "WHERE history_grams MATCH '\"' || replace(?1, '\"', '\"\"') || '\"' "
    "ORDER BY rowid DESC";

// history_longest holds the most bytes any searched column (final text, raw
// text, program name) has held since the history was last cleared; deleting
// a row leaves it as it is, so it bounds the longest text without scanning.
// A query with more characters than that cannot match any text. Creates the
// table and its triggers, filled from the rows already there, when the file
// lacks any of them; the other indexes are left alone.
sqlite::Expected<void> ensure_longest_text(sqlite::Connection& conn);

// The bound, or no row when it cannot be trusted: another program may have
// deleted its row, added one, or stored something that is not an integer or
// not above zero. A history whose texts are all empty loses nothing by it: no
// query then has a row to find, and the search finds none.
inline constexpr const char* kLongestText =
    "SELECT n FROM history_longest WHERE typeof(n) = 'integer' AND n > 0 "
    "AND (SELECT COUNT(*) FROM history_longest) = 1";

// Ids, newest first, of the rows of one lower-cased program name.
inline constexpr const char* kProgramRows =
    "SELECT id FROM history WHERE lower(app_exe) = ?1 ORDER BY id DESC";

}  // namespace vornask
