// The simulator's log on virtual time: bytes merged into one line per burst, written without
// further calls once the burst is over, and a size limit that ends the log with a note.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

TEST(EventLogTest, GapsLinesOfTheSamePortAndLongBurstsEndALine) {
    VirtualScheduler clock;
    std::ostringstream out;
    EventLog log(clock, &out);
    writeText(log, 'A', "dropped, CTS off:", "ab");
    clock.advance(EventLog::kBurstGap + milliseconds(1));
    writeText(log, 'A', "dropped, CTS off:", "c");
    log.write('B', "RTS on");  // another port's line leaves A's burst open
    writeText(log, 'A', "dropped, CTS off:", "d");
    log.write('A', "RTS on");
    // 1100 bytes one millisecond apart: longer than a line may span, and more than it shows.
    for (int i = 0; i < 1100; ++i) {
        log.writeByte('A', "sent on the air:", static_cast<std::uint8_t>('0' + i % 10));
        clock.advance(milliseconds(1));
    }
    clock.advance(2 * EventLog::kWriteDelay);
    EXPECT_EQ(out.str(),
              "     0.000 A dropped, CTS off: 2 bytes 61 62 |ab|\n"
              "     0.051 B RTS on\n"
              "     0.051 A dropped, CTS off: 2 bytes 63 64 |cd|\n"
              "     0.051 A RTS on\n"
              "     0.051 A sent on the air: 1000 bytes 30 31 32 33 34 35 36 37 38 39 30 31 32 "
              "33 34 35 ... |0123456789012345...|\n"
              "     1.051 A sent on the air: 100 bytes 30 31 32 33 34 35 36 37 38 39 30 31 32 33 "
              "34 35 ... |0123456789012345...|\n");
}

TEST(EventLogTest, StopsWithANoteWhenItsRoomIsUsedUp) {
    VirtualScheduler clock;
    std::ostringstream out;
    constexpr std::uint64_t kRoom = 400;
    {
        EventLog log(clock, &out, kRoom);
        for (int i = 0; i < 100; ++i) {
            log.write('A', "RTS on");
            writeText(log, 'A', "dropped, CTS off:", "x");
            clock.advance(milliseconds(100));
        }
    }
    const std::string text = out.str();
    EXPECT_LE(text.size(), kRoom);
    const std::string note = "- log stopped: the file has reached its limit of 64 MiB\n";
    ASSERT_GE(text.size(), note.size());
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
    EXPECT_NE(text.find(" A RTS on\n"), std::string::npos);
}

}  // namespace
}  // namespace sim
