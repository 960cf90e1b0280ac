// A range test as the field runs it, on the simulator: the receiving station's kl550r-linktest
// reads a GPS receiver's NMEA from a pseudo-terminal (through our own serial component) while
// frames arrive. The test plays the receiver: a track moving away from the base, a few sentences
// with bad checksums carrying a far-off position, a spell without fix, a silence longer than a
// fix stays fresh, and finally the receiver pulled out; the radio's loss grows with the distance.
// Every frame's tag must name the position or mark the test had written at that moment; the GPX
// must validate against the GPX 1.1 schema and the GeoJSON must parse.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

#include "archive/run_archive.h"
#include "child_process.h"
#include "command_outcome.h"
#include "loopback_http.h"
#include "pseudo_terminal.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using testsupport::ChildProcess;

constexpr double kBaseLatitude = 52.52;
constexpr double kBaseLongitude = 13.405;
constexpr double kStepMetres = 60;
constexpr double kFarLatitude = 10.0;  // what the sentences with bad checksums claim
constexpr auto kTick = 200ms;

double longitudeAt(int segment) {
    const double metresPerDegree = 111'320.0 * std::cos(kBaseLatitude * 3.14159265358979 / 180);
    return kBaseLongitude + segment * kStepMetres / metresPerDegree;
}

std::string sentence(const std::string& body, bool goodChecksum = true) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    if (!goodChecksum)
        sum ^= 0x5a;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::string degreesMinutes(double value, int degreeDigits) {
    const double whole = std::floor(std::abs(value));
    char text[32];
    std::snprintf(text, sizeof text, "%0*.0f%07.4f", degreeDigits, whole,
                  (std::abs(value) - whole) * 60);
    return text;
}

// One second's worth of a receiver's output for a position, or for no fix.
std::string epoch(std::optional<int> segment, bool badChecksum = false) {
    // The time goes on from epoch to epoch, as a receiver's does: gpsd ends its report cycle
    // when the time changes.
    static std::atomic<int> epochs{0};
    const int tenths = 2 * epochs++;
    char clock[16];
    std::snprintf(clock, sizeof clock, "06%02d%02d.%d0", tenths / 600 % 60, tenths / 10 % 60,
                  tenths % 10);
    const std::string time = clock;
    if (!segment) {
        return sentence("GPGGA," + time + ",,,,,0,00,99.9,,M,,M,,") +
               sentence("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9") +
               sentence("GPRMC," + time + ",V,,,,,,,181226,,,N");
    }
    const double latitude = badChecksum ? kFarLatitude : kBaseLatitude;
    const std::string lat = degreesMinutes(latitude, 2) + ",N";
    const std::string lon = degreesMinutes(longitudeAt(*segment), 3) + ",E";
    const std::string gga = sentence(
        "GPGGA," + time + "," + lat + "," + lon + ",1,08,0.9,34.5,M,46.9,M,,", !badChecksum);
    if (badChecksum)
        return gga;
    return gga + sentence("GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,0.9,2.1") +
           sentence("GPRMC," + time + ",A," + lat + "," + lon + ",010.0,090.0,181226,,,A");
}

struct Written {
    Clock::time_point at;
    std::optional<int> segment;  // nothing: no fix
};

// The receiver's whole output, as the test wrote it.
class TrackPlayer {
  public:
    /// `onPosition` runs as each position starts being written (to drive the radio's loss).
    TrackPlayer(testsupport::PseudoTerminal& tty, std::function<void(int)> onPosition)
        : tty_(tty), onPosition_(std::move(onPosition)) {}

    void play() {
        for (int segment = 0; segment < 4; ++segment)
            hold(segment, 4, segment % 2 == 1);
        hold(std::nullopt, 6);
        hold(4, 4);
        std::this_thread::sleep_for(14 * kTick);  // silence: the last fix goes stale
        hold(5, 4);
    }
    const std::vector<Written>& log() const { return log_; }
    /// Writes `text` without noting it in the log (before the track starts).
    void writeOnly(const std::string& text) { write(text); }

  private:
    void hold(std::optional<int> segment, int ticks, bool withBadOne = false) {
        if (segment)
            onPosition_(*segment);
        for (int tick = 0; tick < ticks; ++tick) {
            if (withBadOne && tick == 2) {
                // A tick with only a damaged sentence: the fix before it stays current.
                write(epoch(segment, true));
                std::this_thread::sleep_for(kTick);
                continue;
            }
            log_.push_back({Clock::now(), segment});
            write(epoch(segment));
            std::this_thread::sleep_for(kTick);
        }
    }
    void write(const std::string& text) {
        [[maybe_unused]] const ssize_t written = ::write(tty_.master(), text.data(), text.size());
    }

    testsupport::PseudoTerminal& tty_;
    std::function<void(int)> onPosition_;
    std::vector<Written> log_;
};

Clock::time_point parseUtc(const std::string& text) {
    std::tm parts{};
    int millis = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon,
                &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return Clock::from_time_t(timegm(&parts)) + std::chrono::milliseconds(millis);
}

std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return {};
    std::size_t start = at + key.size() + 4;
    if (line[start] == '"')
        return line.substr(start + 1, line.find('"', start + 1) - start - 1);
    return line.substr(start, line.find_first_of(",}]", start) - start);
}

struct Frame {
    Clock::time_point at;
    std::string mark;
    std::optional<double> latitude, longitude, distance;
};

std::vector<Frame> framesOf(const std::string& geoJson) {
    std::vector<Frame> frames;
    std::istringstream lines(geoJson);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"kind\": \"frame\"") == std::string::npos)
            continue;
        Frame frame;
        frame.at = parseUtc(field(line, "utc"));
        frame.mark = field(line, "position");
        const std::size_t coordinates = line.find("\"coordinates\": [");
        if (coordinates != std::string::npos) {
            std::sscanf(line.c_str() + coordinates + 16, "%lf, %lf", &frame.longitude.emplace(),
                        &frame.latitude.emplace());
        }
        if (field(line, "distance_m") != "null")
            frame.distance = std::stod(field(line, "distance_m"));
        frames.push_back(frame);
    }
    return frames;
}

// What the test had last written at `t`; nothing before the first write.
const Written* lastWrittenAt(const std::vector<Written>& log, Clock::time_point t) {
    const Written* last = nullptr;
    for (const Written& w : log) {
        if (w.at > t)
            break;
        last = &w;
    }
    return last;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// gpsd from Debian's package reading the pseudo-terminal, on a port of its own.
class Gpsd {
  public:
    Gpsd(const std::string& device, const std::string& directory)
        : port_(testsupport::freeLoopbackPort()),
          process_("/usr/sbin/gpsd", {"-N", "-n", "-S", std::to_string(port_), "-F",
                                      directory + "/gpsd.sock", device}) {}
    std::uint16_t port() const { return port_; }
    void stop() { process_.signal(SIGTERM); }
    /// Whether gpsd reports a 3D fix to a watcher within `timeout`: it has found the receiver.
    bool reportsAFix(std::chrono::milliseconds timeout) {
        return testsupport::waitFor(
            [&] {
                const int fd = testsupport::connectLoopback(port_);
                if (fd < 0)
                    return false;
                const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
                send(fd, watch.data(), watch.size(), MSG_NOSIGNAL);
                std::string seen;
                const auto deadline = std::chrono::steady_clock::now() + 2s;
                while (seen.find("\"mode\":3") == std::string::npos &&
                       std::chrono::steady_clock::now() < deadline) {
                    pollfd p{fd, POLLIN, 0};
                    char buffer[4096];
                    if (poll(&p, 1, 200) <= 0)
                        continue;
                    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
                    if (count <= 0)
                        break;
                    seen.append(buffer, static_cast<std::size_t>(count));
                }
                close(fd);
                return seen.find("\"mode\":3") != std::string::npos;
            },
            timeout);
    }

  private:
    std::uint16_t port_;
    ChildProcess process_;
};

enum class Source { NmeaDirect, Gpsd };

// One range test: a receiver tagging frames from `source`, the track played by the test, the
// source taken away at the end. Checks every frame's tag against what the test had written.
void runRangeTest(Source source) {
    sim::BackgroundSimulator simulator;
    testsupport::PseudoTerminal gps;
    ASSERT_TRUE(gps.ok());
    char pattern[] = "/tmp/kl550r-track-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const std::string gpx = directory + "/track.gpx";
    const std::string geoJson = directory + "/track.geojson";
    char base[64];
    std::snprintf(base, sizeof base, "%.6f,%.6f", kBaseLatitude, kBaseLongitude);
    std::optional<Gpsd> gpsd;
    // Out to 60 m the link is clean; from 180 m on, one byte in 25 is lost on the air.
    TrackPlayer player(gps, [&](int segment) {
        simulator.inspect(
            [&](sim::Simulator& s) { s.link().setLossRate(segment >= 3 ? 0.04 : 0.0); });
    });
    std::string gpsOption = "nmea:" + gps.path();
    if (source == Source::Gpsd) {
        gpsd.emplace(gps.path(), directory);
        // gpsd first finds out what speaks on the device: the track starts once it has.
        std::atomic<bool> found = false;
        std::thread warmUp([&] {
            while (!found) {
                player.writeOnly(epoch(0));
                std::this_thread::sleep_for(kTick);
            }
        });
        found = gpsd->reportsAFix(30s);
        warmUp.join();
        ASSERT_TRUE(found) << "gpsd never reported the receiver's fix";
        gpsOption = "gpsd:127.0.0.1:" + std::to_string(gpsd->port());
    }
    ChildProcess receiver(
        KL550R_LINKTEST, {"--port", simulator.urlB(), "--role", "receiver", "--timeout", "2",
                          "--gps", gpsOption, "--base", base, "--band", "100", "--gpx", gpx,
                          "--geojson", geoJson, "--json", "--archive", directory + "/runs.sqlite"});
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) { return s.link().b().lines().dsr; });
        },
        30s));
    ChildProcess sender(KL550R_LINKTEST, {"--port", simulator.urlA(), "--frames", "100000",
                                          "--length", "16", "--pause", "20"});
    player.play();
    const auto pulledOut = Clock::now();
    // The GPS source goes away; the test goes on.
    if (gpsd)
        gpsd->stop();
    else
        gps.closeMaster();
    std::this_thread::sleep_for(5 * kTick);
    sender.signal(SIGINT);
    // The interrupted sender sends no end frame: the receiver ends on its idle timeout with
    // the end frame missing (exit 4), its PER a lower bound.
    EXPECT_EQ(receiver.exitStatus(30s), 4) << "the receiver ends on its idle timeout";

    const std::vector<Frame> frames = framesOf(readFile(geoJson));
    const auto& log = player.log();
    ASSERT_FALSE(log.empty());
    // A fix reaches the program a little after the test wrote it; a frame may carry the
    // position written up to this long before it.
    const auto latency = 700ms;
    std::map<std::string, int> marks;
    for (const Frame& f : frames) {
        ++marks[f.mark];
        const Written* now = lastWrittenAt(log, f.at + 20ms);
        const Written* before = lastWrittenAt(log, f.at - latency);
        SCOPED_TRACE(f.mark + " frame " + std::to_string((f.at - log.front().at) / 1ms) +
                     " ms into the track");
        if (f.latitude) {
            EXPECT_NEAR(*f.latitude, kBaseLatitude, 1e-6) << "never a bad sentence's position";
            ASSERT_NE(now, nullptr);
            bool matches = false;
            for (const Written& w : log) {
                if (w.segment && w.at <= f.at + 20ms && (w.at >= f.at - latency || &w == before) &&
                    std::abs(*f.longitude - longitudeAt(*w.segment)) < 1e-6) {
                    matches = true;
                    EXPECT_NEAR(*f.distance, *w.segment * kStepMetres, 1.0);
                }
            }
            EXPECT_TRUE(matches || f.mark == "stale") << "a position the test wrote just then";
        }
        if (f.mark == "current") {
            EXPECT_TRUE(f.latitude);
            EXPECT_LE(f.at - now->at, 2000ms + latency) << "a fix older than 2 s is not current";
        } else if (f.mark == "stale") {
            // What was written `latency` before the frame has reached it: stale only if even
            // that is more than 2 s old. (A write just before the frame may not have arrived.)
            ASSERT_NE(before, nullptr);
            EXPECT_GT(f.at - before->at, 2000ms) << "marked stale only once the fix is 2 s old";
            EXPECT_NEAR(*f.longitude, longitudeAt(4), 1e-6) << "the last position, kept";
        } else if (f.mark == "no_fix") {
            EXPECT_FALSE(f.latitude);
            const bool beforeFirstFix = before == nullptr;
            bool noFixWritten = false;
            for (const Written& w : log)
                noFixWritten |= !w.segment && w.at <= f.at + 20ms && w.at >= f.at - latency;
            EXPECT_TRUE(beforeFirstFix || noFixWritten || (now && !now->segment));
        } else {
            EXPECT_EQ(f.mark, "no_source");
            EXPECT_FALSE(f.latitude);
            EXPECT_GE(f.at, pulledOut) << "the source was there until the test pulled it out";
        }
    }
    EXPECT_GE(marks["current"], 20);
    EXPECT_GE(marks["no_fix"], 3);
    EXPECT_GE(marks["stale"], 2);
    EXPECT_GE(marks["no_source"], 1);

    const auto xmllint = testsupport::runCommand("xmllint --noout --schema " KL550R_GPX_SCHEMA " " +
                                                 gpx + " 2>&1 && echo valid");
    EXPECT_NE(xmllint.output.find("valid"), std::string::npos) << xmllint.output;
    // The GeoJSON as a GIS reads it: the features, and the bands' frames and rates near and far.
    const auto parsed = testsupport::runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); b=d[\"distance_bands\"]; "
        "per={x[\"from_m\"]: x[\"per_percent\"] for x in b}; "
        "print(d[\"type\"], len(d[\"features\"]), sum(x[\"frames\"] for x in b), "
        "per.get(0.0), per[max(per)])' " +
        geoJson);
    int placed = 0;
    for (const Frame& f : frames)
        placed += f.distance ? 1 : 0;
    std::istringstream figures(parsed.output);
    std::string type;
    std::size_t features = 0;
    int counted = 0;
    double nearPer = -1, farPer = -1;
    figures >> type >> features >> counted >> nearPer >> farPer;
    EXPECT_EQ(type, "FeatureCollection") << parsed.output;
    EXPECT_EQ(features, frames.size() + 1) << "every frame and the base";
    // Lost frames count in their bands too.
    EXPECT_GE(counted, placed);
    // The simulator's loss followed the distance: nothing lost near the base, much far out.
    EXPECT_EQ(nearPer, 0.0) << parsed.output;
    EXPECT_GT(farPer, 20.0) << parsed.output;

    // The run in the archive keeps the same positions and marks, the base and the band width.
    archive::RunArchive runs(directory + "/runs.sqlite", archive::RunArchive::Access::ReadOnly);
    const auto listed = runs.list();
    ASSERT_EQ(listed.size(), 1u);
    const archive::RunRecord stored = runs.load(listed.front().id);
    ASSERT_TRUE(stored.range);
    EXPECT_EQ(stored.range->bandMetres, 100.0);
    ASSERT_TRUE(stored.range->base);
    EXPECT_NEAR(stored.range->base->latitude, kBaseLatitude, 1e-6);
    ASSERT_EQ(stored.range->tags.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const eval::FrameTag& tag = stored.range->tags[k];
        EXPECT_EQ(eval::positionMarkKey(tag.mark), frames[k].mark);
        if (frames[k].longitude) {
            EXPECT_NEAR(tag.fix.longitude, *frames[k].longitude, 1e-7);
        }
        EXPECT_EQ(tag.distanceMetres.has_value(), frames[k].distance.has_value());
    }
    EXPECT_FALSE(stored.range->bands.empty());
    std::filesystem::remove_all(directory);
}

TEST(LinkTestTrack, FramesCarryThePositionOrMarkOfTheirMomentFromNmea) {
    runRangeTest(Source::NmeaDirect);
}

// The same track through Debian's gpsd: the same tags.
TEST(LinkTestTrack, FramesCarryThePositionOrMarkOfTheirMomentFromGpsd) {
    ASSERT_TRUE(std::filesystem::exists("/usr/sbin/gpsd")) << "scripts/install-deps installs it";
    runRangeTest(Source::Gpsd);
}

}  // namespace
