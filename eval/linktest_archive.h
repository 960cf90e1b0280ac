// kl550r-linktest and the run archive: the archive's options taken off the command line, its
// queries run instead of a test, and every test stored when it ends.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_command_line.h"
#include "archive/run_record.h"
#include "eval/link_test_engine.h"
#include "eval/link_test_options.h"

namespace linktest {

/// Stores the run, with the outcome its report gives, in the archive `command` names (or the
/// user's); on a storage fault it goes to a JSON file and the message on standard error names it.
/// `calibrationFloorMs`: the line floor kept for the port, which the report's corrected figures
/// take off. Never throws.
void archiveRun(const archive::ArchiveCommand& command, const eval::LinkTestOptions& options,
                const eval::LinkTestEngine& engine, std::chrono::system_clock::time_point startedAt,
                std::optional<archive::RangeRecord> range,
                std::optional<double> calibrationFloorMs) noexcept;

/// Stores a modem profile or a sweep as it ended (archive::profileRecord, sweepRecord), the
/// same way. Never throws.
void archiveRecord(const archive::ArchiveCommand& command, archive::RunRecord run) noexcept;

/// Runs a query (--list, --show, --export, --report); returns the exit status.
int runArchiveQuery(const archive::ArchiveCommand& command);

}  // namespace linktest
