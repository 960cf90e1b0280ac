/*
 * Wraps the SQLite C interface in owning classes whose failures are thrown by
 * SqliteConnection::fail. A connection is opened first; statements are prepared on it, bound,
 * stepped and read, and a WriteTransaction brackets writes. Statements and transactions hold a
 * reference to their connection, so it must outlive them.
 */
#include "sqlite_connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace archive {
namespace {

std::string quoted(const std::filesystem::path& file) {
    return "'" + file.string() + "'";
}

std::string seconds(std::chrono::milliseconds timeout) {
    // Rounds to tenths and drops a zero tenth: 2500 ms reads "2.5", 2960 ms reads "3".
    const auto tenths = (timeout.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file, Access access,
                                   std::chrono::milliseconds busyTimeout)
    : file_(file), busyTimeout_(busyTimeout) {
    std::error_code error;
    // Checked ahead of the open so that a folder gets its own clear message rather than a general
    // open failure.
    if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error)) {
        throw ArchiveError(ArchiveFault::NotAFile, file,
                           "the run archive " + quoted(file) +
                               " is no file (a folder or a device stands in its place)");
    }
    const int flags = access == Access::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                  : SQLITE_OPEN_READONLY;
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
    // connection at the same time.
    const int code =
        sqlite3_open_v2(file.string().c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (db_ != nullptr)
        sqlite3_extended_result_codes(db_, 1);
    if (code != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        // fail must come first, because it reads the error text from the open handle.
        try {
            fail(code);
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    // SQLite falls back to reading when the file cannot be opened for writing; a writer must
    // know at once rather than at its first store.
    if (access == Access::ReadWrite && sqlite3_db_readonly(db_, "main") == 1) {
        sqlite3_close(db_);
        throw ArchiveError(ArchiveFault::ReadOnly, file,
                           "the run archive " + quoted(file) + " cannot be written (read-only)");
    }
    // From here on a locked database is retried for this long before SQLite reports it busy.
    sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.count()));
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close(db_);
}

void SqliteConnection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

std::int64_t SqliteConnection::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int SqliteConnection::changes() const {
    return sqlite3_changes(db_);
}

void SqliteConnection::fail(int code) const {
    // Without a handle, as when SQLite could not allocate one, there is only the general text for
    // the code.
    const std::string detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    const int osError = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    const std::string name = "the run archive " + quoted(file_);
    // Extended codes keep the primary code in their low byte: 517, a variant of busy, masks to 5,
    // SQLITE_BUSY.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw ArchiveError(ArchiveFault::Locked, file_,
                               name + " is locked by another program for longer than " +
                                   seconds(busyTimeout_) + " s");
        case SQLITE_READONLY:
        case SQLITE_PERM:
            throw ArchiveError(ArchiveFault::ReadOnly, file_,
                               name + " cannot be written (read-only: " + detail + ")");
        case SQLITE_FULL:
            throw ArchiveError(ArchiveFault::Full, file_, "the disk holding " + name + " is full");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw ArchiveError(ArchiveFault::Damaged, file_,
                               name + " is damaged or no run archive at all (" + detail + ")");
        case SQLITE_CANTOPEN:
            throw ArchiveError(ArchiveFault::CannotOpen, file_,
                               name + " cannot be opened (" +
                                   (osError != 0 ? std::string(std::strerror(osError)) : detail) +
                                   ")");
        case SQLITE_IOERR:
            // A full disk can also surface as a plain I/O error, and the operating system's error
            // number tells the two apart.
            if (osError == ENOSPC)
                throw ArchiveError(ArchiveFault::Full, file_,
                                   "the disk holding " + name + " is full");
            [[fallthrough]];
        default:
            throw ArchiveError(ArchiveFault::Io, file_, name + ": " + detail);
    }
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
    // The length is passed along, so the text needs no terminator. Only the first statement in it
    // is compiled, as the tail is not asked for. On failure SQLite leaves the statement null, so
    // nothing has to be finalized.
    const int code = sqlite3_prepare_v2(connection.handle(), sql.data(),
                                        static_cast<int>(sql.size()), &statement_, nullptr);
    if (code != SQLITE_OK)
        connection.fail(code);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // An empty view may have no data at all, which SQLite would take for NULL.
    sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                      static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<double>& value) {
    // An empty optional is stored as NULL, which optionalReal turns back into an empty optional.
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Ends the failed execution so that the statement does not stay active; its bindings are kept.
    sqlite3_reset(statement_);
    connection_.fail(code);
}

void SqliteStatement::run() {
    // Any rows are stepped over and dropped. The reset afterwards clears the parameters, so they
    // must be bound again before the next run.
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bindings; without this call an unbound parameter would silently
    // reuse the previous value.
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::optional<double> SqliteStatement::optionalReal(int column) const {
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::string SqliteStatement::text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    // NULL and an empty text both come back as an empty string; isNull tells them apart.
    if (bytes == nullptr)
        return {};
    // The byte count is asked for after the text, since fetching the text may convert the value.
    // Using it keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

WriteTransaction::WriteTransaction(SqliteConnection& connection) : connection_(connection) {
    // If this throws, the destructor does not run, so no rollback is tried for a transaction that
    // never began.
    connection_.exec("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    // Calls SQLite directly and ignores the result, because exec could throw, and a throw from a
    // destructor ends the program.
    if (open_)
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
    connection_.exec("COMMIT");
    // Reached only once COMMIT has succeeded; if it throws, the destructor still rolls back.
    open_ = false;
}

}  // namespace archive
