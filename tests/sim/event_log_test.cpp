// The simulator's log on virtual time: bytes merged into one line per burst, written without
// further calls once the burst is over, even while other lines come between its bytes; texts
// escaped; and a size limit after which summaries follow in the room kept for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/event_log.h"
#include "sim/virtual_scheduler.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

void writeText(EventLog& log, char port, const char* what, const std::string& text) {
    for (const char character : text)
        log.writeByte(port, what, static_cast<std::uint8_t>(character));
}

TEST(EventLogTest, BytesOfABurstShareOneLineWrittenWhenTheBurstIsOver) {
    VirtualScheduler clock;
    std::ostringstream out;
    EventLog log(clock, &out);
    clock.advance(milliseconds(1500));
    // A's bytes go out while B receives them; the two bursts interleave byte by byte.
    for (const char character : std::string("Hi\xff")) {
        log.writeByte('A', "sent on the air:", static_cast<std::uint8_t>(character));
        log.writeByte('B', "received:", static_cast<std::uint8_t>(character));
        clock.advance(milliseconds(10));
    }
    EXPECT_EQ(out.str(), "") << "a burst is written once it is over";
    clock.advance(EventLog::kWriteDelay);
    EXPECT_EQ(out.str(),
              "     1.500 A sent on the air: 3 bytes 48 69 ff |Hi.|\n"
              "     1.500 B received: 3 bytes 48 69 ff |Hi.|\n");
}

TEST(EventLogTest, GapsAndLongBurstsEndALineButOtherLinesDoNot) {
    VirtualScheduler clock;
    std::ostringstream out;
    EventLog log(clock, &out);
    writeText(log, 'A', "dropped, CTS off:", "ab");
    clock.advance(EventLog::kBurstGap + milliseconds(1));
    writeText(log, 'A', "dropped, CTS off:", "c");
    log.write('B', "RTS on");  // lines of either port leave A's burst open
    writeText(log, 'A', "dropped, CTS off:", "d");
    log.write('A', "RTS on");  // written before the burst, which goes on after it
    // 1100 bytes one millisecond apart: longer than a line may span, and more than it shows.
    for (int i = 0; i < 1100; ++i) {
        log.writeByte('A', "sent on the air:", static_cast<std::uint8_t>('0' + i % 10));
        clock.advance(milliseconds(1));
    }
    clock.advance(2 * EventLog::kWriteDelay);
    EXPECT_EQ(out.str(),
              "     0.000 A dropped, CTS off: 2 bytes 61 62 |ab|\n"
              "     0.051 B RTS on\n"
              "     0.051 A RTS on\n"
              "     0.051 A dropped, CTS off: 2 bytes 63 64 |cd|\n"
              "     0.051 A sent on the air: 1000 bytes 30 31 32 33 34 35 36 37 38 39 30 31 32 "
              "33 34 35 ... |0123456789012345...|\n"
              "     1.051 A sent on the air: 100 bytes 30 31 32 33 34 35 36 37 38 39 30 31 32 33 "
              "34 35 ... |0123456789012345...|\n");
}

// The lines of a log's text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const auto& line) { return line.find(part) != std::string::npos; }));
}

// The counts that follow `before` and precede `after` in the lines, added up.
std::uint64_t countsAfter(const std::vector<std::string>& lines, const std::string& before,
                          const std::string& after) {
    std::uint64_t total = 0;
    for (const std::string& line : lines) {
        const auto at = line.find(before);
        if (at != std::string::npos && line.find(after, at + before.size()) != std::string::npos)
            total += std::stoull(line.substr(at + before.size()));
    }
    return total;
}

// A garbage client keeps A's modem dropping a byte every millisecond for two seconds while
// other lines come between its bytes: the bytes still make one line per second.
TEST(EventLogTest, BurstsStayOpenWhileOtherLinesInterleave) {
    struct Case {
        const char* name;
        std::function<void(EventLog&, int)> between;  // what comes after byte number i
        std::size_t lines;                            // all lines written
    };
    const Case cases[] = {
        {"a line change of the same port after every byte",
         [](EventLog& log, int i) { log.write('A', i % 2 == 0 ? "CTS on" : "CTS off"); }, 2000 + 2},
        {"a line change every 10 ms and another kind of byte after every byte",
         [](EventLog& log, int i) {
             if (i % 10 == 0)
                 log.write('A', "RTS on");
             log.writeByte('A', "sent on the air:", 0x55);
         },
         200 + 2 + 2},
        {"the other port's lines and bytes after every byte",
         [](EventLog& log, int) {
             log.write('B', "DSR on");
             log.writeByte('B', "received:", 0x55);
         },
         2000 + 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler clock;
        std::ostringstream out;
        EventLog log(clock, &out);
        for (int i = 0; i < 2000; ++i) {
            log.writeByte('A', "dropped, CTS off:", static_cast<std::uint8_t>(i));
            c.between(log, i);
            clock.advance(milliseconds(1));
        }
        clock.advance(2 * EventLog::kWriteDelay);
        const auto lines = linesOf(out.str());
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(countContaining(lines, "     0.000 A dropped, CTS off: 1000 bytes 00 01 02"), 1u);
        EXPECT_EQ(countContaining(lines, "     1.000 A dropped, CTS off: 1000 bytes e8 e9 ea"), 1u);
    }
}

// Whatever a caller passes on, a client's words included, stays on its one line and reads
// unambiguously.
TEST(EventLogTest, EscapesEveryByteOutsidePrintableAsciiAndCutsLongTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a forged line", "client signature: x\n     9.999 B RTS on",
         "client signature: x\\n     9.999 B RTS on"},
        {"terminal escape sequences", "client signature: \x1b[2J\x1b]0;owned\x07",
         "client signature: \\x1b[2J\\x1b]0;owned\\x07"},
        {"a backslash that looks like an escape", "client signature: a\\nb",
         "client signature: a\\\\nb"},
        {"control and non-ASCII bytes", std::string("client nul\0\r\t\xc3\xa4", 15),
         "client nul\\x00\\r\\t\\xc3\\xa4"},
        {"a long text", std::string(1000, 'x'), std::string(EventLog::kLongestText, 'x') + "..."},
        {"a long text cut before an escape", std::string(EventLog::kLongestText - 1, 'x') + "\n",
         std::string(EventLog::kLongestText - 1, 'x') + "..."},
        {"a text just at the limit", std::string(EventLog::kLongestText, 'x'),
         std::string(EventLog::kLongestText, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler clock;
        std::ostringstream out;
        {
            EventLog log(clock, &out);
            log.write('A', c.text);
        }
        EXPECT_EQ(out.str(), "     0.000 A " + c.written + "\n");
    }
}

// A client floods port A for ten virtual minutes: a line and a dropped byte every 100 ms. Near
// the end of its room the detailed log stops, a summary per minute follows in the room kept for
// it, and once that is used up too the log stops for good; the file never outgrows its room.
TEST(EventLogTest, SummariesFollowEachMinuteAfterTheDetailedLogStops) {
    struct Case {
        const char* name;
        std::uint64_t room;
        std::uint64_t summaryRoom;
        std::size_t summaries;  // summary lines written
        bool stopsForGood;
    };
    const Case cases[] = {
        {"room for every summary", 2000, 1200, 10, false},
        {"room for some summaries", 2000, 500, 6, true},
        {"a file that starts within the summaries' room", 1000, EventLog::kSummaryRoom, 8, true},
    };
    constexpr int kTicks = 10 * 600;  // ten minutes
    const std::string detailsStopped =
        " - detailed log stopped: the file has reached its limit of 64 MiB";
    const std::string summariesStopped =
        " - summaries stopped: the file has reached its limit of 64 MiB";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualScheduler clock;
        std::ostringstream out;
        {
            EventLog log(clock, &out, c.room, c.summaryRoom);
            for (int i = 0; i < kTicks; ++i) {
                log.write('A', "RTS on");
                log.writeByte('A', "dropped, CTS off:", 'x');
                clock.advance(milliseconds(100));
                ASSERT_LE(out.str().size(), c.room);
            }
            // The log ends within a minute: what it counted since the last summary is summed up.
        }
        const std::string text = out.str();
        EXPECT_LE(text.size(), c.room);
        const auto lines = linesOf(text);
        const auto stopped = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.find(detailsStopped) != std::string::npos;
        });
        ASSERT_NE(stopped, lines.end());
        EXPECT_EQ(std::count_if(lines.begin(), stopped,
                                [](const auto& line) { return line.ends_with(" A RTS on"); }),
                  countContaining(lines, " A RTS on"))
            << "no detailed line after the note";

        // Each full minute of the flood is summed up, a minute after the one before.
        std::vector<std::string> summaries(stopped + 1, lines.end());
        if (c.stopsForGood) {
            ASSERT_FALSE(summaries.empty());
            EXPECT_NE(summaries.back().find(summariesStopped), std::string::npos);
            summaries.pop_back();
        }
        ASSERT_EQ(summaries.size(), c.summaries);
        for (std::size_t i = 1; i + 1 < summaries.size(); ++i) {
            SCOPED_TRACE(summaries[i]);
            EXPECT_NE(summaries[i].find(" A summary since "), std::string::npos);
            EXPECT_NE(summaries[i].find(": 600 lines not written; dropped, CTS off: 600 bytes"),
                      std::string::npos);
            const double at = std::stod(summaries[i]);
            EXPECT_NEAR(at - std::stod(summaries[i - 1]), 60.0, 0.2);
        }
        if (!c.stopsForGood) {
            // Together with the detailed lines, the summaries account for every event.
            EXPECT_EQ(countContaining(lines, " A RTS on") + countsAfter(lines, ": ", " lines"),
                      std::uint64_t{kTicks});
            EXPECT_EQ(countsAfter(lines, "dropped, CTS off: ", " byte"), std::uint64_t{kTicks});
        }
    }
}

// A port that writes lines faster than its allowance has the rest counted and noted, apart
// from the other port; the notes and the total held back agree.
TEST(EventLogTest, AFloodOfLinesIsHeldBackPerPortAndNoted) {
    VirtualScheduler clock;
    std::ostringstream out;
    EventLog log(clock, &out);
    const auto flood = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            log.write('A', i % 2 == 0 ? "DTR on" : "DTR off");
    };
    flood(static_cast<int>(EventLog::kLinesAtOnce) + 100);
    log.write('B', "RTS on");  // B has an allowance of its own
    clock.advance(milliseconds(500));
    flood(300);  // half a second refilled 250
    clock.advance(EventLog::kFloodNoteDelay);

    const std::vector<std::string> lines = linesOf(out.str());
    EXPECT_EQ(countContaining(lines, " A DTR "), EventLog::kLinesAtOnce + 250);
    EXPECT_EQ(countContaining(lines, " B RTS on"), 1u);
    const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" A flood: ") != std::string::npos;
    });
    ASSERT_NE(note, lines.end());
    EXPECT_EQ(*note,
              "     1.000 A flood: 150 lines of this port not written since 0.000 (more than 500 "
              "a second); the first: DTR on");
    EXPECT_EQ(countContaining(lines, " flood: "), 1u) << "one note for the stretch";
    EXPECT_EQ(log.linesHeldBack('A'), 150u);
    EXPECT_EQ(log.linesHeldBack('B'), 0u);
}

}  // namespace
}  // namespace sim
