#pragma once
// Owning handles for an SQLite connection and its prepared statements. Every
// value reaches SQL through a bound parameter; errors carry SQLite's own code
// (so callers can tell a damaged file from a busy one) and its message text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vornask::sqlite {

struct Error {
    int code = 0;  // extended result code; `primary()` strips the extension
    std::string message;
    int primary() const { return code & 0xff; }
};

template <class T>
using Expected = vornask::expected<T, Error>;

class Statement {
public:
    // SQLite's own numbers for the kinds of value a column can hold.
    enum class Type { integer = 1, real = 2, text = 3, blob = 4, null = 5 };

    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in the SQL text's ?N.
    Expected<void> bind(int index, std::int64_t value);
    Expected<void> bind(int index, std::string_view text);

    // True when a row is ready to be read, false when the statement is done.
    Expected<bool> step();
    // Steps to the end, for statements that return no rows.
    Expected<void> run();
    // Readies the statement for its next use and forgets its parameters.
    void reset();
    // Readies it for its next use keeping its parameters: binding a LIKE
    // pattern again, even the same one, makes SQLite prepare the statement anew.
    void rewind();

    std::int64_t column_int64(int column) const;
    // The kind of value as stored; read it before the value, which may convert it.
    Type column_type(int column) const;
    // The column's bytes as stored (NULL reads as empty).
    std::string column_text(int column) const;
    // The same without a copy, valid until the statement steps or is reset.
    std::string_view column_view(int column) const;

    sqlite3_stmt* get() const { return stmt_; }

private:
    Error last_error() const;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // sqlite3_open_v2 with `flags`; extended result codes are switched on.
    static Expected<Connection> open(const std::string& path, int flags);
    // Read-write, create, URI names allowed.
    static Expected<Connection> open(const std::string& path);

    // Runs a batch of statements separated by semicolons.
    Expected<void> execute_batch(const std::string& sql);
    Expected<Statement> prepare(std::string_view sql, bool persistent = false);
    void set_busy_timeout(int milliseconds);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    Error last_error() const;

    sqlite3* get() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

}  // namespace vornask::sqlite
