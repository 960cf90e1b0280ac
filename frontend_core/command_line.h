// The program's command line: which devices stand behind COM1 and COM2, the run archive, plus
// --help and --version. A pure function of the argument list, so it can be tested and fuzzed alone.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Action::Run;
    /// Devices for the port names COM1 and COM2: a tty path or rfc2217://host:port; empty
    /// when not given.
    std::string com1;
    std::string com2;
    /// Where --screenshot writes a picture of the main window; empty when not asked for.
    std::string screenshotFile;
    /// The run archive --archive names instead of the user's; empty when not given.
    std::string archiveFile;
    /// For UsageError: what was wrong, in one line.
    std::string error;
};

/// Parses the arguments after the program name. Never throws on bad input; a bad argument
/// gives Action::UsageError with the reason in `error`.
CommandLine parseCommandLine(const std::vector<std::string>& args);

/// The text --help prints.
std::string usageText(const std::string& program);

}  // namespace app
