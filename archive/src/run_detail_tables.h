// The tables a run's details beyond its frames go to: a range test's position per frame and its
// distance bands, a modem profile's figures and steps, a sweep's steps. Each is written only for
// a run that has such details, and read back only for one whose row says it has them.
#pragma once

#include <cstdint>

#include "archive/run_record.h"
#include "sqlite_connection.h"

namespace archive {

/// Inside the store's transaction, after the run's row.
void storeRunDetails(SqliteConnection& connection, std::int64_t id, const RunRecord& run);

/// `run` as read from its row (kind, range's base and band width, options, outcome): fills in
/// the rest of its range, profile or sweep.
void loadRunDetails(SqliteConnection& connection, std::int64_t id, RunRecord& run);

}  // namespace archive
