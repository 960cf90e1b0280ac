// The archive's queries as kl550r-linktest runs them: list, show, export, report.
#pragma once

#include <ostream>

#include "archive/archive_command_line.h"

namespace archive {

/// Runs a query (command.action must not be None) on the archive it names, or on `defaultFile`.
/// Writes results to `out`, messages to `err`; returns the exit status: 0 done, 1 the archive
/// or a file failed (no such run, damaged, ...).
int runArchiveCommand(const ArchiveCommand& command, const std::filesystem::path& defaultFile,
                      std::ostream& out, std::ostream& err);

}  // namespace archive
