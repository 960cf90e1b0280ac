/*
 * Splits a command line between the run archive's own options and the rest, which go back to the
 * caller for the test itself. One pass over the arguments fills an ArchiveCommand and sets aside
 * what it does not know. The checks on which options belong together come after that pass, so the
 * order of options on the line does not matter to them. Bad input throws ArchiveOptionError with a
 * message that names the option.
 */
#include "archive/archive_command_line.h"

#include <algorithm>
#include <charconv>

namespace archive {
namespace {

using Action = ArchiveCommand::Action;

// Takes the whole text or throws: from_chars reports overflow as an error, and comparing stop with
// end catches a tail, so "17x" fails although 17 was read. from_chars accepts a minus sign, so the
// value is tested too: "-3" and "0" both fail on value < 1.
std::int64_t runNumber(std::string_view option, std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < 1)
        throw ArchiveOptionError(std::string(option) + ": '" + std::string(text) +
                                 "' is no run number");
    return value;
}

// Checks for digits only, not the range: it decides whether --report goes on taking arguments, and
// runNumber then judges the value. "0" passes here and so ends in an error there, not among the
// test's arguments.
bool isRunNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Action::None doubles as "not chosen yet", so a second action is refused even when it repeats the
// first, as in --list --list.
void setAction(ArchiveCommand& command, Action action, std::string_view option) {
    if (command.action != Action::None)
        throw ArchiveOptionError(std::string(option) +
                                 " cannot be combined with another of --list, --show, --export "
                                 "and --report");
    command.action = action;
}

const char* actionName(Action action) {
    switch (action) {
        case Action::List:
            return "--list";
        case Action::Show:
            return "--show";
        case Action::Export:
            return "--export";
        case Action::Report:
            return "--report";
        case Action::SetNote:
            return "--set-note";
        case Action::None:
            break;
    }
    return "";
}

// The value of `option` at `i`: "--x=value" or the next argument.
std::string_view valueOf(const std::vector<std::string_view>& arguments, std::size_t& i,
                         std::string_view name, std::string_view inlineValue, bool hasInline) {
    // An inline value may be empty and leaves i alone: after "--filter=" the next argument is
    // still read as an option.
    if (hasInline)
        return inlineValue;
    if (i + 1 == arguments.size())
        throw ArchiveOptionError(std::string(name) + " needs a value");
    // Moves the caller's i past the value, so that the loop does not read it again as an option.
    return arguments[++i];
}

}  // namespace

// A throw leaves the caller's list as it was, since the list is replaced only at the very end.
ArchiveCommand takeArchiveArguments(std::vector<std::string_view>& arguments) {
    ArchiveCommand command;
    std::vector<std::string_view> rest;
    // These record that an option was given, which its value cannot always tell: an empty --note
    // still counts as a note.
    bool sawFilter = false, sawFormat = false, sawOutput = false, sawNote = false;
    // -o names the file of an export or a report; with neither, it belongs to the test's own
    // modes (a profile's or a sweep's output) and is left for them.
    const bool archiveOutput =
        std::any_of(arguments.begin(), arguments.end(), [](std::string_view argument) {
            return argument.starts_with("--export") || argument.starts_with("--report");
        });
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::string_view inlineValue;
        const auto equals = name.find('=');
        // Only names with two dashes are split, at the first equals sign: "--note=a=b" gives the
        // value "a=b", while "-o=x" stays whole and matches no archive option.
        const bool hasInline = name.starts_with("--") && equals != std::string_view::npos;
        if (hasInline) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Call this at most once per option, since a value in an argument of its own moves i
        // forward.
        auto value = [&] { return valueOf(arguments, i, name, inlineValue, hasInline); };
        if (name == "--archive") {
            const std::string_view file = value();
            if (file.empty())
                throw ArchiveOptionError("--archive: empty file name");
            command.archive = std::filesystem::path(std::string(file));
        } else if (name == "--list") {
            setAction(command, Action::List, name);
        } else if (name == "--filter") {
            command.filter = value();
            sawFilter = true;
        } else if (name == "--note") {
            command.note = value();
            sawNote = true;
        } else if (name == "--set-note") {
            setAction(command, Action::SetNote, name);
            command.runs.push_back(runNumber(name, value()));
        } else if (name == "--show" || name == "--export") {
            setAction(command, name == "--show" ? Action::Show : Action::Export, name);
            command.runs.push_back(runNumber(name, value()));
        } else if (name == "--report") {
            setAction(command, Action::Report, name);
            command.runs.push_back(runNumber(name, value()));
            // "--report 3 5 9 -o x.html" gives the runs 3, 5 and 9 in that order; the first
            // argument that is not all digits ends the list and is left for the next round.
            while (i + 1 < arguments.size() && isRunNumber(arguments[i + 1]))
                command.runs.push_back(runNumber(name, arguments[++i]));
        } else if (name == "--format") {
            const std::string_view format = value();
            if (format != "csv" && format != "json")
                throw ArchiveOptionError("--format: '" + std::string(format) +
                                         "' is not csv or json");
            command.format =
                format == "csv" ? ArchiveCommand::Format::Csv : ArchiveCommand::Format::Json;
            sawFormat = true;
        } else if ((name == "-o" || name == "--output") && archiveOutput) {
            const std::string_view file = value();
            if (file.empty())
                throw ArchiveOptionError(std::string(name) + ": empty file name");
            command.output = std::filesystem::path(std::string(file));
            sawOutput = true;
        } else {
            // Keeps the argument as it came, not the split name, so that "--x=5" still has its
            // value for whoever reads the rest.
            rest.push_back(arguments[i]);
        }
    }
    if (sawFilter && command.action != Action::List)
        throw ArchiveOptionError("--filter belongs to --list");
    if (sawFormat && command.action != Action::Export)
        throw ArchiveOptionError("--format belongs to --export");
    if (sawOutput && command.action != Action::Export && command.action != Action::Report)
        throw ArchiveOptionError("-o belongs to --export or --report");
    if (command.action == Action::SetNote && !sawNote)
        throw ArchiveOptionError("--set-note needs --note TEXT");
    if (sawNote && command.action != Action::None && command.action != Action::SetNote)
        throw ArchiveOptionError("--note belongs to a test run or --set-note");
    if (command.action == Action::Report && command.output.empty())
        throw ArchiveOptionError("--report needs -o FILE.html");
    // An action replaces the test, so a leftover argument is an error instead of being silently
    // ignored.
    if (command.action != Action::None && !rest.empty())
        throw ArchiveOptionError(std::string(actionName(command.action)) + " runs no test: '" +
                                 std::string(rest.front()) + "' does not belong with it");
    arguments = std::move(rest);
    return command;
}

// Written by hand apart from the parser and the default paths: a change to either needs one here
// too.
std::string archiveUsage() {
    return "\n"
           "Every test is stored when it ends (finished, interrupted or failed) in the run\n"
           "archive: $XDG_DATA_HOME/kl550r/runs.sqlite (~/.local/share/kl550r/runs.sqlite;\n"
           "on Windows %LOCALAPPDATA%\\kl550r\\runs.sqlite). If the archive cannot take it,\n"
           "the run goes to a JSON file beside it, and a message names that file.\n"
           "  --archive FILE       use FILE as the run archive\n"
           "  --note TEXT          store the run with this note\n"
           "  --list [--filter T]  list the stored runs (T: text in port, note, date, ...)\n"
           "  --show ID            show run ID\n"
           "  --export ID --format csv|json [-o FILE]\n"
           "                       run ID's frames as CSV, or the whole run as JSON\n"
           "  --report ID [ID...] -o FILE.html\n"
           "                       an HTML report of one run, or a comparison of several\n"
           "  --set-note ID --note TEXT\n"
           "                       give run ID a new note\n";
}

}  // namespace archive
