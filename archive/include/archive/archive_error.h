// The one error type of the run archive: what went wrong, in words that name the file, and a
// kind a caller can act on (a locked archive is worth a later try, a newer one is not).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace archive {

enum class ArchiveFault {
    Locked,       ///< another program held it longer than the busy timeout
    ReadOnly,     ///< the file or its folder cannot be written
    NotAFile,     ///< a directory or something else that is no file stands at the path
    CannotOpen,   ///< missing, or the system refused it
    Full,         ///< the disk is full
    Damaged,      ///< corrupt, truncated or no SQLite database at all
    NewerSchema,  ///< made by a newer kl550r; left as it is
    NoSuchRun,    ///< a run number the archive does not hold
    Io,           ///< any other failure of the system or of SQLite
};

class ArchiveError : public std::runtime_error {
  public:
    ArchiveError(ArchiveFault fault, const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what), fault_(fault), file_(file) {}
    ArchiveFault fault() const { return fault_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    ArchiveFault fault_;
    std::filesystem::path file_;
};

}  // namespace archive
