// The CSV export and the session log, read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "eval/session_log.h"
#include "eval/trace_csv.h"
#include "time_zone.h"
#include "trace_events.h"

namespace evaltest {
namespace {

using comm::LineErrorKind;

// Reads to the end of the stream, so a second look at a file needs a stream of its own. A last
// line without a line end counts like the others.
std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An anchor at a known wall-clock time: steady 1000 ms is 2026-12-15 07:00:00.000 UTC.
eval::ClockAnchor anchor() {
    return {std::int64_t(1000e6),
            std::chrono::system_clock::time_point(std::chrono::seconds(1797318000))};
}

// The port opens exactly at the anchor's steady time, so offsets from connecting and offsets from
// 07:00 UTC are the same. The values cover a level, a byte and the name of a line error.
const std::vector<TraceEvent> kSession = {
    at(1000, TraceKind::Opened),
    rts(1000.5, true),
    cts(1080.25, true),
    sent(1190, 'A'),
    received(1234, '\r'),
    lineError(1300, LineErrorKind::Overrun),
    at(1400, TraceKind::NotSent, 'b'),
};

TEST(TraceCsv, ReadsBackAsMicrosecondsSinceConnectingWallClockEventAndValue) {
    // Has to come before anything is formatted. The zone belongs to the whole process and stays
    // set after the test, so each test that checks times of day sets its own.
    useTimeZone("UTC0");
    std::stringstream csv;
    // The origin is the stamp of the opened event, 1000 ms, so the fallback 0 is not used. CTS at
    // 1080.25 ms becomes 80250 µs, while the wall clock is cut to whole milliseconds, .080.
    eval::writeCsv(csv, kSession, anchor(), eval::connectedAt(kSession, 0));
    EXPECT_EQ(linesOf(csv), (std::vector<std::string>{
                                "time_us,wall_clock,event,value",
                                "0,2026-12-15T07:00:00.000+00:00,opened,",
                                "500,2026-12-15T07:00:00.000+00:00,rts,1",
                                "80250,2026-12-15T07:00:00.080+00:00,cts,1",
                                "190000,2026-12-15T07:00:00.190+00:00,sent,65",
                                "234000,2026-12-15T07:00:00.234+00:00,received,13",
                                "300000,2026-12-15T07:00:00.300+00:00,line_error,overrun",
                                "400000,2026-12-15T07:00:00.400+00:00,not_sent,98",
                            }));
}

TEST(TraceCsv, WithoutTheConnectInTheDataTimesCountFromTheGivenOrigin) {
    // Leaves out the opened event and the RTS change, as when a full ring has dropped its oldest
    // events; the given origin must then come back unchanged.
    const std::vector<TraceEvent> wrapped(kSession.begin() + 2, kSession.end());
    EXPECT_EQ(eval::connectedAt(wrapped, 42), 42);
}

TEST(SessionLog, EveryEventIsOneTimestampedLineOnDiskAfterEachBatch) {
    // The sign in TZ counts west of UTC, so -1 lies east: 07:00 UTC is written as 08:00 with
    // +01:00.
    useTimeZone("CET-1");  // Central European Time, as in Germany in December
    // The process id keeps test runs that happen at the same time out of each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kl550r-log-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove(path);
    {  // closed before the file goes: Windows removes no file that is still open
        eval::SessionLog log(path, anchor());
        // The log stays open while a second stream reads the file, so lines still held in the
        // log's buffer would be missing from the count.
        log.write(std::span(kSession).first(3));
        std::ifstream first(path);
        EXPECT_EQ(linesOf(first).size(), 3u) << "on disk before the log is closed";
        log.write(std::span(kSession).subspan(3));
        std::ifstream all(path);
        // Seven lines mean that the second batch was added after the first three. A printable byte
        // is shown with its character, a control byte such as 0x0D by its number alone.
        EXPECT_EQ(linesOf(all), (std::vector<std::string>{
                                    "2026-12-15T08:00:00.000+01:00  Port geöffnet",
                                    "2026-12-15T08:00:00.000+01:00  RTS ein",
                                    "2026-12-15T08:00:00.080+01:00  CTS ein",
                                    "2026-12-15T08:00:00.190+01:00  gesendet 0x41 'A'",
                                    "2026-12-15T08:00:00.234+01:00  empfangen 0x0D",
                                    "2026-12-15T08:00:00.300+01:00  Leitungsfehler Überlauf",
                                    "2026-12-15T08:00:00.400+01:00  nicht gesendet 0x62 'b'",
                                }));
    }
    std::filesystem::remove(path);
}

TEST(SessionLog, UnwritablePathSaysWhy) {
    try {
        eval::SessionLog log("/nonexistent-dir/log.txt", anchor());
        // Reached only if the constructor did not throw; a log that cannot be written must not
        // come into being quietly.
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-dir/log.txt"), std::string::npos);
    }
}

}  // namespace
}  // namespace evaltest
