// A thin owner of one SQLite connection and its prepared statements: every failure becomes an
// ArchiveError that names the archive's file and says in plain words what is wrong.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace archive {

class SqliteConnection;

class SqliteStatement {
  public:
    SqliteStatement(SqliteConnection& connection, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as SQLite counts them.
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, const std::optional<double>& value);
    SqliteStatement& bindNull(int index);
    /// Moves to the next row: true while there is one. Throws ArchiveError.
    bool step();
    /// Runs a statement that returns no rows.
    void run();
    void reset();

    // Columns are numbered from 0.
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::string text(int column) const;

  private:
    SqliteConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteConnection {
  public:
    enum class Access { ReadOnly, ReadWrite };
    /// Opens (and for ReadWrite creates) the file. Throws ArchiveError.
    SqliteConnection(const std::filesystem::path& file, Access access,
                     std::chrono::milliseconds busyTimeout);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// Runs one or more statements that return no rows. Throws ArchiveError.
    void exec(std::string_view sql);
    std::int64_t lastInsertId() const;
    /// Rows the last statement changed.
    int changes() const;
    const std::filesystem::path& file() const { return file_; }
    sqlite3* handle() const { return db_; }

    /// Throws the ArchiveError for SQLite's result `code` of the last call.
    [[noreturn]] void fail(int code) const;

  private:
    std::filesystem::path file_;
    std::chrono::milliseconds busyTimeout_;
    sqlite3* db_ = nullptr;
};

/// A write transaction that takes the write lock at its start (so that two writers wait for
/// each other in the busy handler instead of one failing) and rolls back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(SqliteConnection& connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

  private:
    SqliteConnection& connection_;
    bool open_ = true;
};

}  // namespace archive
