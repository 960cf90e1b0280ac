// The archive's tables, and the steps that bring a database of any older schema version to the
// current one. docs/run-archive.md describes every table and column.
#pragma once

#include "sqlite_connection.h"

namespace archive {

/// The schema version this build writes (SQLite's user_version of the file).
inline constexpr int kSchemaVersion = 4;

/// The file's schema version; 0 for a new, empty database.
int schemaVersionOf(SqliteConnection& connection);

/// Refuses (ArchiveFault::NewerSchema) a file a newer build made, without touching it.
void refuseNewerSchema(SqliteConnection& connection, int version);

/// Brings the file to kSchemaVersion, one version at a time, inside one write transaction.
/// A new file gets every step from version 0.
void migrateToCurrent(SqliteConnection& connection);

}  // namespace archive
