// The archive's options on kl550r-linktest's command line: what each gives, what is left for
// the link test, and clear errors for what does not fit together.
#include <gtest/gtest.h>

#include "archive/archive_command_line.h"

namespace {

using archive::ArchiveCommand;
using archive::takeArchiveArguments;
using Action = ArchiveCommand::Action;
using Arguments = std::vector<std::string_view>;

// takeArchiveArguments changes the list it is given: archive options and their values are taken
// out, the rest stays in order. So each case checks both the returned command and the remaining
// list.
TEST(ArchiveCommandLine, TakesItsOptionsAndLeavesTheLinkTestsInOrder) {
    struct Case {
        Arguments arguments;
        Action action;
        std::vector<std::int64_t> runs;
        Arguments left;
    };
    // The first case holds no archive option and must come back unchanged. In the second,
    // "a.sqlite" and "Dach" must go along with their options, leaving three of the seven
    // arguments, and the action stays None.
    const Case cases[] = {
        {{"--port", "/dev/ttyUSB0", "--frames", "10"},
         Action::None,
         {},
         {"--port", "/dev/ttyUSB0", "--frames", "10"}},
        {{"--port", "x", "--archive", "a.sqlite", "--note", "Dach", "--json"},
         Action::None,
         {},
         {"--port", "x", "--json"}},
        {{"--list"}, Action::List, {}, {}},
        {{"--list", "--filter=Montag", "--archive=b.sqlite"}, Action::List, {}, {}},
        {{"--show", "12"}, Action::Show, {12}, {}},
        {{"--export", "3", "--format", "csv", "-o", "f.csv"}, Action::Export, {3}, {}},
        {{"--report", "4", "9", "11", "-o", "r.html"}, Action::Report, {4, 9, 11}, {}},
        {{"-o", "r.html", "--report", "4"}, Action::Report, {4}, {}},
        {{"--set-note", "5", "--note", ""}, Action::SetNote, {5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // The cases are const and the call edits its list, so it works on a copy.
        Arguments arguments = c.arguments;
        const ArchiveCommand command = takeArchiveArguments(arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.runs, c.runs);
        EXPECT_EQ(arguments, c.left);
    }
    // The table does not compare the texts the options carry, so filter, archive, format and note
    // are checked here one by one.
    Arguments arguments = {"--list", "--filter", "Antenne A", "--archive", "x.sqlite"};
    const ArchiveCommand list = takeArchiveArguments(arguments);
    EXPECT_EQ(list.filter, "Antenne A");
    EXPECT_EQ(list.archive, "x.sqlite");
    arguments = {"--export", "3", "--format", "csv"};
    EXPECT_EQ(takeArchiveArguments(arguments).format, ArchiveCommand::Format::Csv);
    arguments = {"--port", "p", "--note", "Montag, Antenne A"};
    EXPECT_EQ(takeArchiveArguments(arguments).note, "Montag, Antenne A");
}

TEST(ArchiveCommandLine, RefusesWhatDoesNotFitWithAMessageNamingIt) {
    struct Case {
        Arguments arguments;
        // A part of the expected message, looked up with find, so the wording around it may change
        // without breaking the test.
        const char* says;
    };
    // The number with twenty nines is above the largest 64-bit signed value, 9223372036854775807,
    // and so covers overflow. An empty value after --archive and no value at all are separate
    // errors with separate messages.
    const Case cases[] = {
        {{"--list", "--show", "1"}, "--show"},
        {{"--show"}, "--show needs a value"},
        {{"--show", "x1"}, "'x1' is no run number"},
        {{"--show", "0"}, "'0' is no run number"},
        {{"--show", "99999999999999999999"}, "is no run number"},
        {{"--export", "2", "--format", "xml"}, "'xml' is not csv or json"},
        {{"--report", "1", "2"}, "--report needs -o"},
        {{"--filter", "x", "--port", "p"}, "--filter belongs to --list"},
        {{"--format", "csv", "--show", "1"}, "--format belongs to --export"},
        {{"-o", "x", "--list"}, "'-o' does not belong with it"},
        {{"--list", "--port", "p"}, "'--port' does not belong"},
        {{"--set-note", "2"}, "--set-note needs --note"},
        {{"--show", "2", "--note", "x"}, "--note belongs to"},
        {{"--archive", ""}, "--archive: empty file name"},
        {{"--port", "p", "--archive"}, "--archive needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Arguments arguments = c.arguments;
        try {
            takeArchiveArguments(arguments);
            // Without this a call that returns normally would pass unnoticed, since the check on
            // the message runs only in the handler. An exception of another type is not caught
            // here and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const archive::ArchiveOptionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
