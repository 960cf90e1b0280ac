// The run archive's part of kl550r-linktest's command line: --archive FILE for every use, and
// the commands that replace a test run (--list, --show, --export, --report, --set-note). Kept apart
// from the link test's own options: those are taken out first, the rest goes on to the link test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

struct ArchiveCommand {
    enum class Action { None, List, Show, Export, Report, SetNote };
    Action action = Action::None;
    /// --archive FILE; empty for the user's default archive.
    std::filesystem::path archive;
    std::string filter;
    /// --note TEXT: the note a test run is stored with, or the one --set-note gives a run.
    std::string note;
    std::vector<std::int64_t> runs;
    enum class Format { Csv, Json };
    Format format = Format::Json;
    /// -o FILE; empty for standard output (--report needs one).
    std::filesystem::path output;
};

/// A command line the archive cannot use; the message names the culprit.
class ArchiveOptionError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

/// Takes the archive's options out of `arguments` and leaves the others in their order. With a
/// query, nothing may be left. Throws ArchiveOptionError.
ArchiveCommand takeArchiveArguments(std::vector<std::string_view>& arguments);

/// The lines --help adds for the archive.
std::string archiveUsage();

}  // namespace archive
