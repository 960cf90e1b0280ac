// The front ends' toolkit-free parts: the character set, the pane text rules, the command line
// and the mapping of port names to devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "com_port_choice.h"
#include "com_port_opener.h"
#include "command_line.h"
#include "cp1252.h"
#include "pane_text.h"
#include "pending_transmit.h"

namespace {

using app::CommandLine;

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would never end.
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        EXPECT_EQ(app::cp1252::fromUnicode(app::cp1252::toUnicode(byte)), byte) << value;
    }
}

TEST(Cp1252, MapsTheCharactersThatDifferFromLatin1) {
    // Byte 0x81 is unassigned in Windows-1252 and maps to the character of the same number, which
    // is what lets the round trip work for it. 0x0D, 0xA0, 0xE4, 0xDF and 0xFF are the same as in
    // Latin-1.
    const std::pair<std::uint8_t, char32_t> pairs[] = {
        {0x41, U'A'}, {0x0D, 13},   {0x80, U'€'}, {0x81, 0x81}, {0x8A, U'Š'}, {0x93, U'“'},
        {0x9F, U'Ÿ'}, {0xA0, 0xA0}, {0xE4, U'ä'}, {0xDF, U'ß'}, {0xFF, U'ÿ'},
    };
    for (const auto& [byte, character] : pairs) {
        EXPECT_EQ(app::cp1252::toUnicode(byte), character) << int{byte};
        EXPECT_EQ(app::cp1252::fromUnicode(character), byte) << int{byte};
    }
}

TEST(Cp1252, RefusesCharactersOutsideIt) {
    // U+0080 and U+009F are refused because bytes 0x80 and 0x9F already stand for € and Ÿ;
    // accepting them would give two characters one byte. U+0100 would turn into byte 0 if it were
    // just cut to eight bits.
    for (char32_t character :
         {char32_t{0x80}, char32_t{0x9F}, char32_t{0x100}, U'Ω', U'✓', char32_t{0x1F600}})
        EXPECT_FALSE(app::cp1252::fromUnicode(character).has_value()) << int(character);
}

using Text = std::u16string;
using Lines = std::vector<std::u16string>;

// Drops the borders between rows or lines, so wrapped rows can be compared with the unwrapped
// lines they come from.
Text join(const Lines& lines) {
    Text joined;
    for (const Text& line : lines)
        joined += line;
    return joined;
}

Lines addAll(app::PaneText& text, const Text& characters) {
    for (char16_t character : characters)
        text.addCharacter(character);
    return text.lines();
}

TEST(PaneText, CarriageReturnStartsALineThatBeginsWithIt) {
    struct Case {
        Text characters;
        Lines lines;
    };
    // A line exists only once it has a character, so empty input has none and a leading carriage
    // return leaves no empty line before it. A line feed is an ordinary character: "x\r\ny" gives
    // two lines, not three.
    const Case cases[] = {
        {u"", {}},
        {u"AB\rCD", {u"AB", u"\rCD"}},
        {u"\r", {u"\r"}},
        {u"\r\r", {u"\r", u"\r"}},
        {u"a\nb\tc", {u"a\nb\tc"}},
        {u"x\r\ny", {u"x", u"\r\ny"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        app::PaneText text;
        EXPECT_EQ(addAll(text, cases[i].characters), cases[i].lines) << "case " << i;
    }
}

// The pieces a view adds, applied to rows the way a view shows them.
void applyChange(Lines& rows, const app::PaneChange& change) {
    // The first piece for an empty view has to start a new row, since there is no last row to
    // extend.
    for (const app::PanePiece& piece : change.pieces) {
        if (piece.newRow)
            rows.push_back(piece.text);
        else
            rows.back() += piece.text;
    }
    // The drop comes after the pieces because its count may include rows that this same change
    // added.
    rows.erase(rows.begin(), rows.begin() + change.droppedRows);
}

TEST(PaneText, ReportsWhatEachOperationAdded) {
    // Rows are the lines cut every four characters: "abcdef" takes "abcd" and "ef". The carriage
    // return then starts a new row although "ef" has room left.
    app::PaneText text({.maxLines = 100, .maxCharacters = 1000, .rowLength = 4});
    Lines rows;
    applyChange(rows, text.addCharacter(u'a'));
    applyChange(rows, text.addCharacters(u"bcdef\rgh"));
    applyChange(rows, text.appendLine(u" note "));
    // A later character extends whatever line is last, an appended line included.
    applyChange(rows, text.appendToLastLine(u"c"));
    EXPECT_EQ(text.lines(), Lines({u"abcdef", u"\rgh", u" note c"}));
    // The appended " note " filled " not" and "e "; the later "c" goes into the free space of that
    // last row and starts no new one.
    EXPECT_EQ(rows, Lines({u"abcd", u"ef", u"\rgh", u" not", u"e c"}));
    text.clear();
    EXPECT_TRUE(text.lines().empty());
    EXPECT_EQ(text.characterCount(), 0);
}

TEST(PaneText, AddingCharactersOneByOneOrAtOnceGivesTheSameLinesAndRows) {
    // The input has 28 characters in four lines and so breaks both limits below. Trimming happens
    // on the way for the single characters, and what is left must not depend on how the input was
    // cut up.
    const Text input = u"ab\r\r\ncdefghij\rk\nlmnopqrstuvw";
    const app::PaneLimits limits{.maxLines = 3, .maxCharacters = 12, .rowLength = 5};
    app::PaneText single(limits);
    app::PaneText whole(limits);
    Lines singleRows;
    for (char16_t character : input)
        applyChange(singleRows, single.addCharacter(character));
    Lines wholeRows;
    applyChange(wholeRows, whole.addCharacters(input));
    EXPECT_EQ(single.lines(), whole.lines());
    EXPECT_EQ(singleRows, wholeRows);
    // The rows a view has built up hold exactly the text the pane kept, so additions and drops
    // were both reported in full.
    EXPECT_EQ(join(singleRows), join(single.lines()));
}

TEST(PaneText, KeepsTheNewestLinesAndCharactersWithinItsLimits) {
    struct Case {
        const char* what;
        app::PaneLimits limits;
        Text input;
        Lines lines;
    };
    // The limits are lines, characters and row length. With {5, 8, 4}, "abcdefghij\rxy" has 13
    // characters; dropping "abcd" leaves 9, still over 8, so "efgh" goes too and 5 remain. Whole
    // rows are dropped, so less than the limit may be left. The last row stays even if it is too
    // long alone, as "efg" with a limit of 2.
    const Case cases[] = {
        {"within the limits", {3, 100, 4}, u"ab\rcd\ref", {u"ab", u"\rcd", u"\ref"}},
        {"oldest lines dropped", {2, 100, 4}, u"ab\rcd\ref\rg", {u"\ref", u"\rg"}},
        {"long old line dropped row by row", {5, 8, 4}, u"abcdefghij\rxy", {u"ij", u"\rxy"}},
        {"endless line keeps its newest rows", {5, 8, 4}, u"abcdefghijklmn\nop", {u"mn\nop"}},
        {"the newest row always stays", {1, 2, 4}, u"abcdefg", {u"efg"}},
    };
    for (const Case& c : cases) {
        app::PaneText text(c.limits);
        Lines rows;
        applyChange(rows, text.addCharacters(c.input));
        EXPECT_EQ(text.lines(), c.lines) << c.what;
        EXPECT_EQ(join(rows), join(c.lines)) << c.what << ": a view follows the drops";
        // Both counts have to follow the drops too, not just the additions.
        EXPECT_EQ(std::size_t(text.lineCount()), c.lines.size()) << c.what;
        EXPECT_EQ(std::size_t(text.characterCount()), join(c.lines).size()) << c.what;
    }
}

TEST(PaneText, ShowsControlCharactersAsVisibleSymbols) {
    // The zero is added on its own because a string built from a literal ends at the first zero. A
    // carriage return gets the arrow ↵ instead of its control picture.
    EXPECT_EQ(app::visibleText(Text(u"\rAB\n\x7f\x01") + char16_t(0)), u"↵AB␊␡␁␀");
    EXPECT_EQ(app::visibleText(u"plain äöü"), u"plain äöü");
    // The bytes Windows-1252 leaves unassigned stand for C1 controls, which have no picture of
    // their own.
    for (std::uint8_t byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        // These bytes map to the characters of the same number, 0x81 to U+0081, and all share the
        // one substitute sign.
        const Text character(1, char16_t(app::cp1252::toUnicode(byte)));
        EXPECT_EQ(app::visibleText(character), u"␦") << int{byte};
    }
}

TEST(PendingTransmit, GivesItsBytesAsText) {
    app::PendingTransmit pending;
    for (std::uint8_t byte : {std::uint8_t{'a'}, std::uint8_t{0x80}, std::uint8_t{0xE4}})
        pending.push(byte);
    // The queued bytes are read as Windows-1252, so 0x80 shows as € and 0xE4 as ä.
    EXPECT_EQ(pending.text(), u"a€ä");
    pending.popFront();
    // Bytes leave in the order they came: 'a' is gone and 0x80 is next.
    EXPECT_EQ(pending.front(), 0x80);
    EXPECT_EQ(pending.size(), 2u);
}

TEST(CommandLine, ParsesValidArguments) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string com1;
        std::string com2;
        std::string screenshot;
        // Has a default so that the rows that do not deal with the archive can leave it out.
        std::string archive = {};
    };
    // A value may follow as the next argument or after "=", and the options may come in any order.
    // Asking for help does not discard a port given before it.
    const Case cases[] = {
        {{}, CommandLine::Action::Run, "", "", ""},
        {{"--com1", "/dev/pts/3"}, CommandLine::Action::Run, "/dev/pts/3", "", ""},
        {{"--com2=rfc2217://127.0.0.1:7000", "--com1", "/dev/ttyUSB0"},
         CommandLine::Action::Run,
         "/dev/ttyUSB0",
         "rfc2217://127.0.0.1:7000",
         ""},
        {{"--screenshot", "main.png"}, CommandLine::Action::Run, "", "", "main.png"},
        {{"--archive", "runs.sqlite"}, CommandLine::Action::Run, "", "", "", "runs.sqlite"},
        {{"--help"}, CommandLine::Action::ShowHelp, "", "", ""},
        {{"--com1", "/dev/pts/1", "-h"}, CommandLine::Action::ShowHelp, "/dev/pts/1", "", ""},
        {{"--version"}, CommandLine::Action::ShowVersion, "", "", ""},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = app::parseCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.com1, c.com1);
        EXPECT_EQ(parsed.com2, c.com2);
        EXPECT_EQ(parsed.screenshotFile, c.screenshot);
        EXPECT_EQ(parsed.archiveFile, c.archive);
        EXPECT_EQ(parsed.error, "");
    }
}

TEST(CommandLine, RefusesBadArgumentsWithAReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A value is never guessed: "--com1=" does not take the "x" after it, and "--com1" does not
    // take the option "--com2" as its value. An unknown option wins over a "--help" that follows
    // it.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-platform", "offscreen"}, "unknown option '-platform'"},
        {{"--com1"}, "option '--com1' needs a value"},
        {{"--com2", ""}, "option '--com2' needs a value"},
        {{"--com1=", "x"}, "option '--com1' needs a value"},
        {{"--com1", "--com2", "/dev/pts/2"}, "option '--com1' needs a value"},
        {{"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0'"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = app::parseCommandLine(c.args);
        EXPECT_EQ(parsed.action, CommandLine::Action::UsageError) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ComPortOpener, MapsTheTwoPortNamesAndPassesOthersOn) {
    std::vector<std::string> opened;
    // Stands in for the real opener: it notes the name it was given and fails with a known error,
    // so the mapping can be checked without any port.
    const comm::DeviceOpener recorder = [&opened](const std::string& name, int& error) {
        opened.push_back(name);
        error = ENOENT;
        return std::shared_ptr<comm::Device>();
    };
    const comm::DeviceOpener opener =
        app::comPortOpener("/dev/pts/7", "rfc2217://127.0.0.1:7001", recorder);
    int error = 0;
    // Only the two known names are replaced; "COM3" and a device path reach the inner opener as
    // they are.
    for (const char* name : {"COM1", "COM2", "COM3", "/dev/ttyUSB0"})
        EXPECT_EQ(opener(name, error), nullptr);
    // The inner opener's error number must come through to the caller's variable.
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(opened, (std::vector<std::string>{"/dev/pts/7", "rfc2217://127.0.0.1:7001", "COM3",
                                                "/dev/ttyUSB0"}));
}

TEST(ComPortChoice, CommandLineThenKeptChoiceThenTheNthPortFound) {
    using Source = app::ComPortChoice::Source;
    std::vector<comm::PortInfo> two(2);
    two[0].node = "/dev/ttyS1";
    two[1].node = "/dev/ttyUSB0";
    const std::vector<comm::PortInfo> one = {two.front()};
    const std::vector<comm::PortInfo> none;
    struct Case {
        int number;
        std::string commandLine;
        std::string kept;
        // A reference, so the lists above have to outlive the table.
        const std::vector<comm::PortInfo>& found;
        Source source;
        std::string device;
    };
    // The command line wins over the kept choice, and that over the ports found. A kept device is
    // taken even if it is not among those found, as the by-id path shows. The number counts from
    // 1: COM2 with one port found gets none, not the first port a second time.
    const Case cases[] = {
        {1, "/dev/pts/4", "/dev/ttyUSB9", two, Source::CommandLine, "/dev/pts/4"},
        {2, "rfc2217://127.0.0.1:4001", "", none, Source::CommandLine, "rfc2217://127.0.0.1:4001"},
        {1, "", "/dev/serial/by-id/usb-x", two, Source::Kept, "/dev/serial/by-id/usb-x"},
        {2, "", "rfc2217://127.0.0.1:4002", none, Source::Kept, "rfc2217://127.0.0.1:4002"},
        {1, "", "", two, Source::Found, "/dev/ttyS1"},
        {2, "", "", two, Source::Found, "/dev/ttyUSB0"},
        {2, "", "", one, Source::NoneFound, ""},
        {1, "", "", none, Source::NoneFound, ""},
    };
    for (const Case& c : cases) {
        const app::ComPortChoice choice =
            app::chooseComPort(c.number, c.commandLine, c.kept, c.found);
        EXPECT_EQ(choice.source, c.source) << "COM" << c.number << " " << c.commandLine << c.kept;
        EXPECT_EQ(choice.device, c.device);
    }
}

TEST(ComPortChoice, DescribesWhereEachPortLeadsAndWhy) {
    using Source = app::ComPortChoice::Source;
    struct Case {
        int number;
        app::ComPortChoice choice;
        std::string hint;
    };
    // A port that was found is shown by its label, one that was chosen by its device. The "2."
    // comes from the number of the COM port, so COM2 may well lead to the system's COM3. An empty
    // choice counts as none found.
    const Case cases[] = {
        {1, {Source::CommandLine, "/dev/pts/9", {}}, "COM1: /dev/pts/9 (von der Kommandozeile)"},
        {2,
         {Source::Kept, "rfc2217://127.0.0.1:4002", {}},
         "COM2: rfc2217://127.0.0.1:4002 (unter Options › Schnittstellen gewählt)"},
        {2,
         {Source::Found, "COM3", "Serial port (\\Device\\Serial2) - COM3"},
         "COM2: Serial port (\\Device\\Serial2) - COM3 (die 2. gefundene Schnittstelle)"},
        {1, {}, "COM1: keine serielle Schnittstelle gefunden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::describeComPortChoice(c.number, c.choice), c.hint);
}

}  // namespace
