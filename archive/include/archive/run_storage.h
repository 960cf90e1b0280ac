// Storing a run so that it is never lost: into the archive when it can, otherwise as a JSON file
// beside the archive (or, where that folder takes nothing either, in the system's temporary
// folder), with a message that names both files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/run_archive.h"

namespace archive {

struct StoreResult {
    /// The archive's number for the run; 0 when it went elsewhere.
    std::int64_t id = 0;
    /// The JSON file the run was written to instead; empty when it was stored or nothing could
    /// be written.
    std::filesystem::path fallback;
    /// Empty when stored; otherwise why not and where the run went instead.
    std::string message;
    /// The run as JSON, kept only when no file could take it, so that the caller can print it.
    std::string unwritten;
};

/// Never throws.
StoreResult storeRun(const std::filesystem::path& archiveFile, const RunRecord& run,
                     std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout) noexcept;

/// The name a fallback file of `run` gets beside `archiveFile`:
/// "runs.sqlite.run-20261218T054404Z.json".
std::filesystem::path fallbackName(const std::filesystem::path& archiveFile, const RunRecord& run);

}  // namespace archive
