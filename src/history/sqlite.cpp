/*
 * Wraps SQLite's C calls in move-only owners and turns failing result codes into Error values. A
 * Connection opens the database and prepares Statements; a Statement is bound, stepped, read by
 * column, then reset or rewound before its next use. Error text comes from the connection, which a
 * statement finds through its own handle, so it has to be fetched before another call on that
 * connection replaces it.
 */
#include "history/sqlite.h"

#include <sqlite3.h>

namespace vornask::sqlite {

namespace {

Error error_of(sqlite3* db, int rc) {
    // Without a handle, rc is all there is to describe. With one, rc is ignored in favour of the
    // connection's latest error.
    if (!db) return {rc, sqlite3_errstr(rc)};
    return {sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizing null does nothing, so an empty or moved-from target is fine. Nulling the
        // source afterwards keeps two destructors from finalizing one handle.
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// SQLITE_ERROR is used only when the statement is empty and so has no connection to ask.
Error Statement::last_error() const { return error_of(sqlite3_db_handle(stmt_), SQLITE_ERROR); }

// Binding needs a statement that has not been stepped since its last reset or rewind; otherwise
// SQLite answers SQLITE_MISUSE.
Expected<void> Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return unexpected(last_error());
    return {};
}

Expected<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        return unexpected(last_error());
    return {};
}

Expected<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return unexpected(error_of(sqlite3_db_handle(stmt_), rc));
}

// Discards any rows. The statement stays stepped afterwards, so reset or rewind it before binding
// again.
Expected<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return unexpected(more.error());
        if (!*more) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings. Clearing them makes a parameter that is not bound again
    // NULL instead of the previous use's value.
    sqlite3_clear_bindings(stmt_);
}

void Statement::rewind() { sqlite3_reset(stmt_); }

std::int64_t Statement::column_int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

static_assert(static_cast<int>(Statement::Type::integer) == SQLITE_INTEGER &&
              static_cast<int>(Statement::Type::real) == SQLITE_FLOAT &&
              static_cast<int>(Statement::Type::text) == SQLITE_TEXT &&
              static_cast<int>(Statement::Type::blob) == SQLITE_BLOB &&
              static_cast<int>(Statement::Type::null) == SQLITE_NULL);

Statement::Type Statement::column_type(int column) const {
    return static_cast<Type>(sqlite3_column_type(stmt_, column));
}

std::string Statement::column_text(int column) const { return std::string(column_view(column)); }

std::string_view Statement::column_view(int column) const {
    // Fetch the text before its size: this call may convert the value to UTF-8, and the byte count
    // must describe the converted form.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

// The v2 close waits for outstanding statements, so a Statement may outlive its Connection.
Connection::~Connection() { sqlite3_close_v2(db_); }

Expected<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite hands out a handle even when opening fails; it must be closed.
    Connection conn(db);
    if (rc != SQLITE_OK) {
        // Copies the message out while the handle is still open; conn closes it on return.
        Error error = error_of(db, rc);
        if (db) error.code = sqlite3_extended_errcode(db);
        return unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return conn;
}

Expected<Connection> Connection::open(const std::string& path) {
    return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
}

Expected<void> Connection::execute_batch(const std::string& sql) {
    char* message = nullptr;
    // Stops at the first failing statement. Earlier ones keep their effect unless a surrounding
    // transaction is rolled back.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    Error error{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return unexpected(std::move(error));
}

Expected<Statement> Connection::prepare(std::string_view sql, bool persistent) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a view need not end in a zero byte. Only the first statement in
    // the text is compiled.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    Statement owned(stmt);
    if (rc != SQLITE_OK) return unexpected(error_of(db_, rc));
    return owned;
}

void Connection::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Error Connection::last_error() const { return error_of(db_, SQLITE_ERROR); }

}  // namespace vornask::sqlite
