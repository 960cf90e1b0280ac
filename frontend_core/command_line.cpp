/*
 * Walks the argument list once and fills a CommandLine, stopping at the first help request,
 * version request or error. Options with a value all take one path, driven by a table that maps
 * each name to the field it fills. Because the walk stops early, the order of arguments counts: an
 * error before --help is reported, one after it is not seen.
 */
#include "command_line.h"

namespace app {

namespace {

// The pointer to member lets the parser store any option's value without a branch for each option.
struct ValueOption {
    const char* name;
    std::string CommandLine::*field;
};

// A new option that takes a string needs only a row here to be parsed, but usageText does not read
// this table and has to be extended by hand.
constexpr ValueOption kValueOptions[] = {
    {"--com1", &CommandLine::com1},
    {"--com2", &CommandLine::com2},
    {"--screenshot", &CommandLine::screenshotFile},
    {"--archive", &CommandLine::archiveFile},
};

// Starts from a fresh result, so values parsed before the error are not passed on.
CommandLine usageError(std::string message) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(message);
    return result;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (arg == "--version") {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        const ValueOption* option = nullptr;
        std::string value;
        bool hasValue = false;
        for (const ValueOption& candidate : kValueOptions) {
            const std::string name = candidate.name;
            if (arg == name) {
                option = &candidate;
                // The value is the next argument, and ++i consumes it so that the loop does not
                // read it as an option. After "--com1 --help", the word --help is taken as the
                // value and then refused below.
                hasValue = i + 1 < args.size();
                if (hasValue)
                    value = args[++i];
                break;
            }
            // Including the "=" in the comparison keeps longer names apart: "--com10=x" does not
            // match --com1. "--com1=" does match, with an empty value that is refused below.
            if (arg.starts_with(name + "=")) {
                option = &candidate;
                hasValue = true;
                value = arg.substr(name.size() + 1);
                break;
            }
        }
        if (option == nullptr) {
            // A lone "-" also counts as an unknown option.
            if (arg.starts_with("-"))
                return usageError("unknown option '" + arg + "'");
            return usageError("unexpected argument '" + arg + "'");
        }
        // A value that looks like an option is a forgotten value, not a device name.
        if (!hasValue || value.empty() || value.starts_with("-"))
            return usageError(std::string("option '") + option->name + "' needs a value");
        // A repeated option overwrites the earlier value, so the last one wins.
        result.*(option->field) = value;
    }
    return result;
}

std::string usageText(const std::string& program) {
    return "Usage: " + program +
           " [--com1 DEVICE] [--com2 DEVICE] [--archive FILE] [--screenshot FILE] [--help]\n"
           "       [--version]\n"
           "\n"
           "Evaluation tool for the KL-550-R radio modem.\n"
           "\n"
           "  --com1 DEVICE      device behind the port name COM1\n"
           "  --com2 DEVICE      device behind the port name COM2\n"
           "                     DEVICE is a tty path (/dev/ttyUSB0, /dev/pts/3, ...), on\n"
           "                     Windows a port name (COM3), or rfc2217://host:port for a\n"
           "                     network serial port. Without the option, COMn is the port\n"
           "                     chosen under Options > Schnittstellen, else the\n"
           "                     n-th serial port found (Linux: USB adapters and on-board\n"
           "                     UARTs, never a console or a ttyS without a UART; Windows:\n"
           "                     the registered COM ports by number)\n"
           "  --archive FILE     keep the runs in FILE instead of the user's run archive\n"
           "  --screenshot FILE  show the main window, save it as a PNG picture and exit\n"
           "  --help             show this text and exit\n"
           "  --version          show the version and exit\n";
}

}  // namespace app
