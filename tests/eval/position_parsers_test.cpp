// The NMEA 0183 and gpsd JSON readers on sentences and lines of real receivers' form, the good
// and the damaged; and the distance they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/gpsd_json.h"
#include "eval/nmea_parser.h"
#include "eval/position_track.h"

namespace {

// Runs the NMEA parser and the gpsd line reader over literal input and checks the fixes, the
// verdicts on bad input and the distance formula. NmeaRun pushes a whole text through a parser on
// construction and collects the fixes its callback delivers, so a test just looks at the finished
// run. The gpsd reader is called line by line instead, returning a kind and filling in a fix
// passed by reference.
struct NmeaRun {
    explicit NmeaRun(const std::string& text) {
        parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {});
    }
    std::vector<eval::PositionFix> fixes;
    // The callback captures this, so a run has to stay where it was built; a copy's parser would
    // still push into the first object's list.
    eval::NmeaParser parser{[this](const eval::PositionFix& fix) { fixes.push_back(fix); }};
};

TEST(NmeaParser, ReadsGgaGsaRmcAndSkipsWhatIsDamaged) {
    struct Case {
        const char* name;
        std::string text;
        int fixes;
        int bad;
    };
    // Sentences as receivers send them (the usual textbook examples, and two variants with their
    // checksums).
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    const std::string rmc =
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    const std::string gsa = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";
    // The counts show how the parser recovers. A dollar sign in mid-sentence ends the old sentence
    // as bad and starts a new one, an overlong sentence counts once and the next is still read,
    // and noise outside a sentence is not counted as bad. A missing checksum is as bad as a wrong
    // one.
    for (const Case& c : {
             Case{"one GGA", gga, 1, 0},
             Case{"RMC alone gives a 2D fix", rmc, 1, 0},
             Case{"RMC after GGA only tells the date", gga + rmc, 1, 0},
             Case{"GSA gives no fix of its own", gsa, 0, 0},
             Case{"wrong checksum",
                  "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n", 0, 1},
             Case{"no checksum",
                  "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n", 0, 1},
             Case{"cut by the next sentence", "$GPGGA,1235" + gga, 1, 1},
             Case{"overlong", "$GP" + std::string(300, 'A') + "\r\n" + gga, 1, 1},
             Case{"garbage between", "noise\r\n\x01\x02" + gga, 1, 0},
         }) {
        SCOPED_TRACE(c.name);
        const NmeaRun run(c.text);
        EXPECT_EQ(run.fixes.size(), static_cast<std::size_t>(c.fixes));
        EXPECT_EQ(run.parser.badSentences(), static_cast<std::uint64_t>(c.bad));
    }
}

TEST(NmeaParser, GivesPositionModeDilutionAndTime) {
    // Order matters: RMC supplies the date and GSA the 3D mode and vertical dilution, and the GGA
    // that follows is reported with both.
    const NmeaRun run(
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"
        "$GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,*48\r\n"
        "$GPGGA,123520,,,,,0,00,,,M,,M,,*61\r\n");
    const auto& fixes = run.fixes;
    ASSERT_EQ(fixes.size(), 3u);  // RMC before any GGA, then two GGA
    const eval::PositionFix& fix = fixes[1];
    EXPECT_EQ(fix.mode, eval::FixMode::ThreeD);
    // NMEA packs degrees and minutes together: 4807.038 is 48 degrees and 7.038 minutes, about
    // 48.1173. South and west make the value negative.
    EXPECT_NEAR(fix.latitude, -(48 + 7.038 / 60), 1e-9);
    EXPECT_NEAR(fix.longitude, -(11 + 31.0 / 60), 1e-9);
    EXPECT_EQ(fix.altitude, 545.4);
    // GGA's own 0.9 is expected here, not the 1.3 that GSA gave just before.
    EXPECT_EQ(fix.hdop, 0.9);
    EXPECT_EQ(fix.vdop, 2.1);
    // The time of day is the sentence's 123519, the date comes from RMC's 230394, and the
    // two-digit year is placed in the 2000s.
    EXPECT_EQ(fix.time, "2094-03-23T12:35:19.000Z");
    // A GGA with quality 0 and empty fields is still delivered, as a fix of mode None, so a
    // listener learns that the position was lost.
    EXPECT_EQ(fixes[2].mode, eval::FixMode::None);
}

TEST(GpsdJson, ReadsTpvReportsAndPassesOverTheRest) {
    struct Case {
        const char* name;
        std::string line;
        eval::GpsdLine kind;
        eval::FixMode mode;
    };
    // A TPV of mode 2 without coordinates is downgraded to no fix. Other classes are passed over
    // even with nested arrays, while a cut line or a second object on the same line makes the
    // whole line malformed.
    for (
        const Case& c : {
            Case{
                "3D fix",
                R"({"class":"TPV","device":"/dev/pts/3","mode":3,"time":"2026-12-18T06:00:01.000Z","ept":0.005,"lat":52.52,"lon":13.405,"altHAE":81.4,"altMSL":34.5,"alt":34.5,"epx":2.1,"epy":2.9,"epv":7.4,"eph":3.6,"track":90.0,"speed":5.1})",
                eval::GpsdLine::Tpv, eval::FixMode::ThreeD},
            Case{"no fix", R"({"class":"TPV","device":"/dev/pts/3","mode":1})", eval::GpsdLine::Tpv,
                 eval::FixMode::None},
            Case{"2D fix without position is no fix", R"({"class":"TPV","mode":2})",
                 eval::GpsdLine::Tpv, eval::FixMode::None},
            Case{"sky report",
                 R"({"class":"SKY","satellites":[{"PRN":4,"el":45,"used":true},{"PRN":5}]})",
                 eval::GpsdLine::Other, eval::FixMode::None},
            Case{"version", R"({"class":"VERSION","release":"3.22","proto_major":3})",
                 eval::GpsdLine::Other, eval::FixMode::None},
            Case{"cut line", R"({"class":"TPV","mode":3,"lat":52.5)", eval::GpsdLine::Malformed,
                 eval::FixMode::None},
            Case{"two objects", R"({"class":"TPV"}{"class":"TPV"})", eval::GpsdLine::Malformed,
                 eval::FixMode::None},
            Case{"not JSON", "hello", eval::GpsdLine::Malformed, eval::FixMode::None},
        }) {
        SCOPED_TRACE(c.name);
        eval::PositionFix fix;
        EXPECT_EQ(eval::parseGpsdLine(c.line, {}, fix), c.kind);
        // The mode column has meaning for TPV rows alone; in the other rows it is a filler.
        if (c.kind == eval::GpsdLine::Tpv) {
            EXPECT_EQ(fix.mode, c.mode);
        }
    }
    eval::PositionFix fix;
    eval::parseGpsdLine(
        R"({"class":"TPV","mode":3,"time":"2026-12-18T06:00:01.000Z","lat":52.52,"lon":13.405,"altMSL":34.5,"eph":3.6,"epv":7.4})",
        {}, fix);
    EXPECT_EQ(fix.latitude, 52.52);
    EXPECT_EQ(fix.longitude, 13.405);
    // With altMSL as the sole altitude in the report, it has to end up in the altitude field.
    EXPECT_EQ(fix.altitude, 34.5);
    EXPECT_EQ(fix.horizontalError, 3.6);
    EXPECT_EQ(fix.verticalError, 7.4);
    EXPECT_EQ(fix.time, "2026-12-18T06:00:01.000Z");
}

TEST(Haversine, AgreesWithKnownDistances) {
    // One degree of latitude, and Berlin to Paris (about 878 km).
    EXPECT_NEAR(eval::haversineMetres({0, 0}, {1, 0}), 111'195, 1);
    // On a sphere of 6,371 km radius one degree is 6,371,000 × π / 180, about 111,195 m, so the 1
    // m tolerance above pins the radius. The city pair brings in both coordinates and allows 1 km.
    EXPECT_NEAR(eval::haversineMetres({52.5200, 13.4050}, {48.8566, 2.3522}), 877'500, 1'000);
}

}  // namespace
