#include "history/search_index.h"

#include <string>

namespace vornask {

namespace {

// Every one- and two-character piece of `column`, separated by spaces. The
// JSON array of zeros, one per character, stands in for a loop, which a
// trigger cannot hold. length() stops at a NUL, as LIKE does.
std::string pieces_of(const std::string& column) {
    return "ifnull((SELECT group_concat(substr(" + column + ", key + 1, 2) || ' ' || substr(" +
           column + ", key + 1, 1), ' ') FROM json_each('[' || substr(replace(hex(zeroblob(length(" +
           column + "))), '00', ',0'), 2) || ']')), '')";
}

// The raw text often equals the final one; its pieces would add nothing.
std::string raw_unless_final(const std::string& row, const std::string& of_raw) {
    return "CASE WHEN " + row + ".raw_text = " + row + ".final_text THEN '' ELSE " + of_raw +
           " END";
}

std::string pieces_of_row(const std::string& row) {
    return pieces_of(row + ".final_text") + " || ' ' || " +
           raw_unless_final(row, pieces_of(row + ".raw_text")) + " || ' ' || " +
           pieces_of(row + ".app_exe");
}

std::string trigram_values(const std::string& row) {
    return "lower(" + row + ".final_text), " +
           raw_unless_final(row, "lower(" + row + ".raw_text)") + ", lower(" + row + ".app_exe)";
}

std::string index_row(const std::string& row) {
    return "INSERT INTO history_trigrams(rowid, final_text, raw_text, app_exe) VALUES (" + row +
           ".id, " + trigram_values(row) + ");\n" +
           "INSERT INTO history_grams(rowid, grams) VALUES (" + row + ".id, " +
           pieces_of_row(row) + ");\n";
}

// An index without stored text is told exactly what it indexed for the row.
std::string unindex_row(const std::string& row) {
    return "INSERT INTO history_trigrams(history_trigrams, rowid, final_text, raw_text, app_exe) "
           "VALUES ('delete', " +
           row + ".id, " + trigram_values(row) + ");\n" +
           "INSERT INTO history_grams(history_grams, rowid, grams) VALUES ('delete', " + row +
           ".id, " + pieces_of_row(row) + ");\n";
}

std::string delete_trigger() {
    return "CREATE TRIGGER history_index_delete AFTER DELETE ON history BEGIN\n" +
           unindex_row("old") + "UPDATE history_size SET n = n - 1;\nEND;\n";
}

// ASCII punctuation counts as part of a piece; white space and control
// characters separate pieces. Letters are folded to lower case as LIKE does.
constexpr const char* kGramsTable =
    "CREATE VIRTUAL TABLE history_grams USING fts5(grams, content='', detail='none', "
    "tokenize=\"ascii tokenchars '!\"\"#$%&''()*+,-./:;<=>?@[\\]^_`{|}~'\");\n";

std::string create_index_sql() {
    return std::string(
               "CREATE VIRTUAL TABLE history_trigrams USING fts5(final_text, raw_text, app_exe, "
               "content='', tokenize='trigram case_sensitive 1');\n") +
           kGramsTable +
           "CREATE INDEX history_app ON history(lower(app_exe));\n"
           "CREATE TABLE history_size (n INTEGER NOT NULL);\n"
           "INSERT INTO history_size (n) SELECT COUNT(*) FROM history;\n"
           "INSERT INTO history_trigrams(rowid, final_text, raw_text, app_exe) SELECT id, " +
           trigram_values("history") + " FROM history;\n" +
           "INSERT INTO history_grams(rowid, grams) SELECT id, " + pieces_of_row("history") +
           " FROM history;\n" +
           "CREATE TRIGGER history_index_insert AFTER INSERT ON history BEGIN\n" +
           index_row("new") + "UPDATE history_size SET n = n + 1;\nEND;\n" + delete_trigger() +
           "CREATE TRIGGER history_index_update AFTER UPDATE ON history BEGIN\n" +
           unindex_row("old") + index_row("new") + "END;\n";
}

constexpr const char* kDropIndex =
    "DROP TRIGGER IF EXISTS history_index_insert;\n"
    "DROP TRIGGER IF EXISTS history_index_delete;\n"
    "DROP TRIGGER IF EXISTS history_index_update;\n"
    "DROP TABLE IF EXISTS history_trigrams;\n"
    "DROP TABLE IF EXISTS history_grams;\n"
    "DROP INDEX IF EXISTS history_app;\n"
    "DROP TABLE IF EXISTS history_size;\n";

constexpr const char* kIndexObjectCount =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('history_trigrams', 'history_grams', "
    "'history_app', 'history_size', 'history_index_insert', 'history_index_delete', "
    "'history_index_update')";
constexpr std::int64_t kIndexObjects = 7;

// The most bytes any searched column of `row` holds. Bytes, not characters:
// however leniently LIKE reads a text, each character it reads takes a byte.
std::string longest_of(const std::string& row) {
    std::string out = "max(";
    const char* sep = "";
    for (const char* column : {"final_text", "raw_text", "app_exe"}) {
        out += sep;
        out += "ifnull(length(CAST(" + row + "." + column + " AS BLOB)), 0)";
        sep = ", ";
    }
    return out + ")";
}

std::string create_longest_sql() {
    return "CREATE TABLE history_longest (n INTEGER NOT NULL);\n"
           "INSERT INTO history_longest (n) SELECT ifnull(max(" +
           longest_of("history") +
           "), 0) FROM history;\n"
           "CREATE TRIGGER history_longest_insert AFTER INSERT ON history BEGIN\n"
           "UPDATE history_longest SET n = max(n, " +
           longest_of("new") +
           ");\nEND;\n"
           "CREATE TRIGGER history_longest_update AFTER UPDATE ON history BEGIN\n"
           "UPDATE history_longest SET n = max(n, " +
           longest_of("new") + ");\nEND;\n";
}

// Whether history_size holds one integer, the number of rows, and
// history_longest one integer no less than the longest searched text.
std::string counts_right_sql() {
    return "SELECT (SELECT COUNT(*) = 1 AND ifnull(min(typeof(n) = 'integer' AND n = "
           "(SELECT COUNT(*) FROM history)), 0) FROM history_size) "
           "AND (SELECT COUNT(*) = 1 AND ifnull(min(typeof(n) = 'integer' AND n >= "
           "(SELECT ifnull(max(" +
           longest_of("history") + "), 0) FROM history)), 0) FROM history_longest)";
}

// Both counts from the rows as they are, each the one row of its table.
std::string set_counts_sql() {
    return "DELETE FROM history_size;\n"
           "INSERT INTO history_size (n) SELECT COUNT(*) FROM history;\n"
           "DELETE FROM history_longest;\n"
           "INSERT INTO history_longest (n) SELECT ifnull(max(" +
           longest_of("history") + "), 0) FROM history;\n";
}

constexpr const char* kDropLongest =
    "DROP TRIGGER IF EXISTS history_longest_insert;\n"
    "DROP TRIGGER IF EXISTS history_longest_update;\n"
    "DROP TABLE IF EXISTS history_longest;\n";

constexpr const char* kLongestObjectCount =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('history_longest', "
    "'history_longest_insert', 'history_longest_update')";
constexpr std::int64_t kLongestObjects = 3;

sqlite::Expected<std::int64_t> integer_of(sqlite::Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return vornask::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return vornask::unexpected(row.error());
    return *row ? stmt->column_int64(0) : 0;
}

// Runs `sql` in a write transaction of its own, all or nothing.
sqlite::Expected<void> write_at_once(sqlite::Connection& conn, const std::string& sql) {
    if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return r;
    auto written = conn.execute_batch(sql);
    if (written) written = conn.execute_batch("COMMIT");
    // The failure reported is the one that stopped the writing; a rollback
    // that fails leaves the open transaction to die with the connection.
    if (!written) (void)conn.execute_batch("ROLLBACK");
    return written;
}

// Builds the objects unless all of them are there.
sqlite::Expected<void> ensure_objects(sqlite::Connection& conn, const char* count_sql,
                                      std::int64_t expected, const std::string& rebuild_sql) {
    auto count = integer_of(conn, count_sql);
    if (!count) return vornask::unexpected(count.error());
    if (*count == expected) return {};
    return write_at_once(conn, rebuild_sql);
}

}  // namespace

sqlite::Expected<void> ensure_longest_text(sqlite::Connection& conn) {
    return ensure_objects(conn, kLongestObjectCount, kLongestObjects,
                          kDropLongest + create_longest_sql());
}

sqlite::Expected<void> ensure_search_index(sqlite::Connection& conn) {
    return ensure_objects(conn, kIndexObjectCount, kIndexObjects, kDropIndex + create_index_sql());
}

sqlite::Expected<void> clear_history_and_index(sqlite::Connection& conn) {
    return conn.execute_batch(
        "INSERT INTO history_trigrams(history_trigrams) VALUES ('delete-all');\n"
        "INSERT INTO history_grams(history_grams) VALUES ('delete-all');\n"
        "DROP TRIGGER history_index_delete;\n"
        "DELETE FROM history;\n" +
        delete_trigger() + set_counts_sql());
}

sqlite::Expected<void> recount_kept_counts(sqlite::Connection& conn) {
    auto right = integer_of(conn, counts_right_sql());
    if (!right) return vornask::unexpected(right.error());
    if (*right) return {};
    // Counted again inside the transaction, so that a write by another
    // program since the check is counted too.
    return write_at_once(conn, set_counts_sql());
}

}  // namespace vornask
