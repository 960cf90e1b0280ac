// The run archive: one SQLite file per user that keeps every run. Opened in WAL mode with a
// busy timeout, so that two programs on one PC store at once; every write takes the write lock
// at its start and waits its turn. Not thread-safe: one object per thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive_error.h"
#include "archive/run_record.h"

namespace archive {

class SqliteConnection;

/// How long a store waits for another program's write before it gives up.
inline constexpr std::chrono::milliseconds kDefaultBusyTimeout{10'000};

class RunArchive {
  public:
    enum class Access { ReadOnly, ReadWrite };

    /// Opens `file`; ReadWrite creates it (and its folder) and brings an older schema up to
    /// date. ReadOnly never writes, not even to a missing file. Throws ArchiveError.
    RunArchive(const std::filesystem::path& file, Access access,
               std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    ~RunArchive();
    RunArchive(RunArchive&&) noexcept;
    RunArchive& operator=(RunArchive&&) noexcept;

    /// Stores the run with its options and frames in one transaction; returns its number.
    std::int64_t store(const RunRecord& run);
    /// The runs whose kind, port, device, host, role, outcome, note or local start date contains
    /// `filter` (any case), newest first; their options, frames, positions, profile and sweep
    /// are left empty (a range test's base point and band width are there).
    std::vector<RunRecord> list(std::string_view filter = {});
    /// The whole run. Throws ArchiveError (NoSuchRun) for a number the archive does not hold.
    RunRecord load(std::int64_t id);
    void setNote(std::int64_t id, std::string_view note);
    void remove(std::int64_t id);

    const std::filesystem::path& file() const { return file_; }

  private:
    void useWriteAheadLog();
    ArchiveError noSuchRun(std::int64_t id) const;

    std::filesystem::path file_;
    std::unique_ptr<SqliteConnection> connection_;  // none for a missing file opened to read
};

}  // namespace archive
