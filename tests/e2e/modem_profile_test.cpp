// The measurement floor, the modem profile and the sweep against the simulator over TCP, each
// figure set against the datasheet the test gives the simulated modems (and its counters).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "archive/run_archive.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "command_outcome.h"
#include "eval/floor_calibration_store.h"
#include "eval/line_floor.h"
#include "eval/modem_profile.h"
#include "eval/port_identity.h"
#include "eval/port_probe.h"
#include "eval/sweep_result.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A port on one of the simulator's URLs, set up as kl550r-linktest sets up its own.
struct OpenedPort {
    comm::PumpedMainThread mainThread;
    comm::SerialPort port{mainThread};
    std::unique_ptr<eval::PortProbe> probe;

    explicit OpenedPort(const std::string& url) {
        port.setDeviceName(url);
        port.setBaudrate(comm::Baudrate::Br9600);
        port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                               comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
        port.openPort();
        port.setRtsLine(false);
        probe = std::make_unique<eval::PortProbe>(port, mainThread, [] { return std::string(); });
    }
    ~OpenedPort() { port.closePort(); }
};

eval::LineFloor floorThrough(const std::string& url, int samples = 60) {
    OpenedPort opened(url);
    return eval::measureLineFloor(*opened.probe, {samples, samples, 2000ms});
}

double spread(const eval::Summary& s) {
    return std::max(s.median - s.min, s.p95 - s.median);
}

class TemporaryDirectory {
  public:
    TemporaryDirectory()
        : path_(fs::temp_directory_path() /
                ("kl550r-profile-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
        fs::create_directories(path_);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    static inline int count_ = 0;
    fs::path path_;
};

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The loopback plug with a known delay: the floor grows by that delay, within the two floors'
// bands; kl550r-linktest --calibrate keeps its floor in a file per port.
TEST(LineFloor, AKnownLoopbackDelayIsFoundWithinTheFloorsBand) {
    sim::SimulatorConfig plain;
    plain.loopbackDelay = sim::Duration(0);
    sim::BackgroundSimulator direct(plain);
    sim::SimulatorConfig delayed;
    delayed.loopbackDelay = std::chrono::milliseconds(10);
    sim::BackgroundSimulator late(delayed);

    const eval::LineFloor base = floorThrough(direct.urlLoopback());
    const eval::LineFloor slow = floorThrough(late.urlLoopback());
    ASSERT_TRUE(base.problem.empty()) << base.problem;
    ASSERT_TRUE(base.lineMs && base.byteMs && slow.lineMs && slow.byteMs);
    for (const auto& [name, b, s] : {std::tuple{"line", *base.lineMs, *slow.lineMs},
                                     std::tuple{"byte", *base.byteMs, *slow.byteMs}}) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(s.median - b.median, 10.0, spread(b) + spread(s) + 1.0);
        EXPECT_GE(b.min, 0.0);
    }
    // The plug's counters: every byte came back, every RTS change was looped to CTS.
    const auto looped = late.inspect([](sim::Simulator& s) { return s.loopback()->counters(); });
    EXPECT_EQ(looped.looped, 60u);
    EXPECT_GE(looped.lineChanges, 120u);

    TemporaryDirectory directory;
    const auto program = testsupport::runCommand(
        std::string(KL550R_LINKTEST) + " --calibrate --port " + direct.urlLoopback() +
        " --calibration-dir " + directory.path().string() + " -o " +
        (directory.path() / "floor.json").string());
    EXPECT_EQ(program.exitCode, 0) << program.output;
    const auto kept = eval::loadFloor(directory.path(), eval::identifyPort(direct.urlLoopback()));
    ASSERT_TRUE(kept && kept->lineMs && kept->byteMs);
    EXPECT_EQ(kept->lineMs->count, 200u);
    EXPECT_NE(fileText(directory.path() / "floor.json").find("\"line_ms\": {\"count\": 200"),
              std::string::npos);
}

double numberAfter(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
}

// A link test on a port with a kept floor: its JSON report gives the key-up with the floor
// taken off, which lands on the modem's keying delay.
TEST(LineFloor, TheLinkTestReportsTheKeyUpNetOfTheFloor) {
    sim::SimulatorConfig config;  // keying delay 20 ms
    config.loopbackDelay = sim::Duration(0);
    sim::BackgroundSimulator simulator(config);
    const eval::LineFloor floor = floorThrough(simulator.urlLoopback(), 30);
    TemporaryDirectory directory;
    eval::saveFloor(directory.path(), eval::identifyPort(simulator.urlA()), floor);
    const auto archiveFile = directory.path() / "runs.sqlite";
    const auto program =
        testsupport::runCommand(std::string(KL550R_LINKTEST) + " --port " + simulator.urlA() +
                                " --frames 5 --length 8 --json --calibration-dir " +
                                directory.path().string() + " --archive " + archiveFile.string());
    EXPECT_EQ(program.exitCode, 0) << program.output;
    const std::string& report = program.output;
    EXPECT_NE(report.find("\"floor_known\": true"), std::string::npos) << report;
    const double net = numberAfter(report, "\"keyup_corrected_ms\": {\"median\": ");
    const double raw = numberAfter(report, "\"keyup_ms\": {\"min\": ");
    const double floorMs = numberAfter(report, "\"floor_line_ms\": ");
    const double bandMs = numberAfter(report, ", \"band\": ");
    EXPECT_NEAR(floorMs, floor.lineMs->median, 0.001);
    const auto keyUp = report.find("\"keyup_ms\"");
    const double rawMedian = numberAfter(report.substr(keyUp), "\"median\": ");
    EXPECT_NEAR(net, rawMedian - floorMs, 0.002) << report;
    // The floor never takes off more than the PC added: net of it, the fastest key-up is not
    // below the modem's 20 ms. A loaded machine can only add to the median, so it is held
    // against the modem's figure from below, and the band is the floor's spread.
    EXPECT_GE(raw - floorMs, 20.0 - bandMs - 1.0) << report;
    EXPECT_GE(net, 20.0 - bandMs - 1.0) << report;
    EXPECT_LE(bandMs, spread(*floor.lineMs) + 0.001) << report;
    // The run is stored with the floor its figures were corrected by.
    archive::RunArchive runs(archiveFile, archive::RunArchive::Access::ReadOnly);
    const auto stored = runs.list();
    ASSERT_EQ(stored.size(), 1u);
    const auto floorStored = runs.load(stored.front().id).calibrationFloorMs;
    ASSERT_TRUE(floorStored);
    EXPECT_NEAR(*floorStored, floor.lineMs->median, 0.001);
}

TEST(LineFloor, WithoutAPlugItSaysSoAndKeepsNothing) {
    sim::SimulatorConfig config;  // a modem, not a plug: CTS after RTS, but no byte back
    config.link.modem.keyingDelay = sim::Duration(0);
    sim::BackgroundSimulator simulator(config);
    TemporaryDirectory directory;
    const auto program = testsupport::runCommand(std::string(KL550R_LINKTEST) +
                                                 " --calibrate --port " + simulator.urlB() +
                                                 " --calibration-dir " + directory.path().string());
    EXPECT_EQ(program.exitCode, 3) << program.output;
    EXPECT_TRUE(fs::is_empty(directory.path()));
}

// An echo on modem B serving test after test, as a user runs it for a profile or a sweep;
// ended with SIGTERM when the test is done.
class FarEcho {
  public:
    FarEcho(sim::BackgroundSimulator& simulator, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{KL550R_LINKTEST, "--port",   simulator.urlB(), "--role",
                                           "echo",          "--repeat", "--timeout",      "120"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, KL550R_LINKTEST, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        listening_ = pid_ > 0 && testsupport::waitFor(
                                     [&] {
                                         return simulator.inspect([](sim::Simulator& s) {
                                             return s.link().b().lines().dsr;
                                         });
                                     },
                                     30s);
    }
    bool listening() const { return listening_; }
    ~FarEcho() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

const eval::ProfileFigure& figure(const eval::ModemProfile& profile, const std::string& key) {
    for (const auto& f : profile.figures) {
        if (f.key == key)
            return f;
    }
    static const eval::ProfileFigure kNone{"missing", "", "", std::nullopt, 0, 0, ""};
    return kNone;
}

// Within its own uncertainty, and that no wider than `widest`.
void expectRecovered(const eval::ProfileFigure& f, double truth, double widest) {
    SCOPED_TRACE(f.key + " " + f.note);
    ASSERT_TRUE(f.value.has_value());
    EXPECT_NEAR(*f.value, truth, f.uncertainty);
    EXPECT_LE(f.uncertainty, widest);
}

struct Datasheet {
    const char* name;
    sim::ModemConfig modem;
};

sim::ModemConfig slowModem() {
    sim::ModemConfig m;
    m.keyingDelay = 200ms;
    m.keyingJitter = 20ms;
    m.transmitBufferSize = 1024;
    m.ctsHighWater = 1000;
    m.ctsLowWater = 500;
    m.turnaround = 50ms;
    m.carrierHold = 100ms;
    m.airRate = 480;
    return m;
}

eval::ModemProfile profile(sim::BackgroundSimulator& simulator, const eval::LineFloor& floor,
                           const eval::ProfileSettings& settings) {
    OpenedPort opened(simulator.urlA());
    return eval::profileModem(*opened.probe, floor, settings);
}

// The slow datasheet: every figure comes back, corrected by the floor measured through the
// simulator's loopback plug (the same server and network path as the modems' ports).
TEST(ModemProfile, TheSlowDatasheetIsMeasuredBack) {
    sim::SimulatorConfig config;
    config.link.modem = slowModem();
    config.loopbackDelay = sim::Duration(0);
    sim::BackgroundSimulator simulator(config);
    const eval::LineFloor floor = floorThrough(simulator.urlLoopback());
    FarEcho echo(simulator, {"--cts-timeout", "1000"});
    ASSERT_TRUE(echo.listening());

    eval::ProfileSettings settings;
    settings.keyUps = 8;
    settings.bursts = {1024, 2048};
    const eval::ModemProfile result = profile(simulator, floor, settings);
    ASSERT_TRUE(result.abortedBecause.empty()) << result.abortedBecause;
    // The key-up spread is drawn uniformly within ±20 ms; the median of eight draws is known
    // to a few ms, which the figure's own band must cover.
    expectRecovered(figure(result, "keyup_median_ms"), 200.0, 25.0);
    EXPECT_GT(figure(result, "keyup_median_ms").floorMs, 0.0);
    expectRecovered(figure(result, "air_rate_bytes_per_s"), 480.0, 0.05 * 480);
    expectRecovered(figure(result, "carrier_hold_ms"), 100.0, 15.0);
    expectRecovered(figure(result, "tx_buffer_bytes"), 1000.0, 30.0);
    EXPECT_EQ(figure(result, "tx_buffer_behaviour").note, "drops CTS (flow control)");
    // The 50 ms turnaround hides behind the 200 ms key-up: only a bound can be given.
    const auto& turnaround = figure(result, "turnaround_ms");
    ASSERT_TRUE(turnaround.value);
    EXPECT_GE(*turnaround.value + turnaround.uncertainty, 50.0);
    EXPECT_NE(turnaround.note.find("upper bound"), std::string::npos);
    // The simulator's own record: CTS dropped for flow control, nothing lost on the air.
    const auto counters =
        simulator.inspect([](sim::Simulator& s) { return s.link().a().counters(); });
    EXPECT_GE(counters.ctsFlowOffs, 1u);
    for (const auto& step : result.steps)
        EXPECT_EQ(step.good, step.sent) << step.what;
}

// The fast datasheet: a 5 ms key-up, no carrier hold, a 174-byte buffer that drops, and air as
// fast as the line, so that the buffer never fills: said as such, not given as a number.
TEST(ModemProfile, TheFastDatasheetAndWhatItCannotShow) {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = 5ms;
    config.link.modem.transmitBufferSize = 174;
    config.loopbackDelay = sim::Duration(0);
    sim::BackgroundSimulator simulator(config);
    const eval::LineFloor floor = floorThrough(simulator.urlLoopback());
    FarEcho echo(simulator);
    ASSERT_TRUE(echo.listening());

    eval::ProfileSettings settings;
    settings.keyUps = 8;
    settings.keyUpGap = 50ms;
    settings.bursts = {512};
    const eval::ModemProfile result = profile(simulator, floor, settings);
    ASSERT_TRUE(result.abortedBecause.empty()) << result.abortedBecause;
    expectRecovered(figure(result, "keyup_median_ms"), 5.0, 10.0);
    expectRecovered(figure(result, "carrier_hold_ms"), 0.0, 15.0);
    const auto& air = figure(result, "air_rate_bytes_per_s");
    EXPECT_NE(air.note.find("limited by the serial line"), std::string::npos) << air.note;
    const auto& buffer = figure(result, "tx_buffer_bytes");
    EXPECT_FALSE(buffer.value);
    EXPECT_NE(buffer.note.find("never fills"), std::string::npos) << buffer.note;
}

// A profile whose far side is silent: the key-up is measured, the rest is marked, never made up.
TEST(ModemProfile, WithoutAnEchoOnlyTheKeyUpIsGiven) {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = 5ms;
    sim::BackgroundSimulator simulator(config);
    eval::ProfileSettings settings;
    settings.keyUps = 4;
    settings.keyUpGap = 20ms;
    settings.echoTimeout = 200ms;
    settings.echoTimePerByte = 0ms;
    settings.longestGap = 0ms;
    settings.bursts = {64};
    const eval::ModemProfile result = profile(simulator, {}, settings);
    EXPECT_TRUE(figure(result, "keyup_median_ms").value);
    for (const char* key : {"air_rate_bytes_per_s", "carrier_hold_ms", "turnaround_gap_ms"}) {
        EXPECT_FALSE(figure(result, key).value) << key;
        EXPECT_FALSE(figure(result, key).note.empty()) << key;
    }
    EXPECT_FALSE(result.floorKnown);
}

// Ctrl-C during a profile: what was measured stays, the rest says it was not, and the status
// says a signal ended it.
TEST(ModemProfile, AnInterruptedProfileKeepsWhatItMeasured) {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = 5ms;
    sim::BackgroundSimulator simulator(config);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string url = simulator.urlA();
    TemporaryDirectory directory;
    const fs::path archiveFile = directory.path() / "runs.sqlite";
    std::vector<std::string> arguments{KL550R_LINKTEST,      "--port", url,
                                       "--profile",          "--json", "--archive",
                                       archiveFile.string(), "--note", "Profil, abgebrochen"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, KL550R_LINKTEST, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Among the key-ups (20 of them, 300 ms apart).
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return simulator.inspect(
                       [](sim::Simulator& s) { return s.link().a().counters().keyUps; }) >= 3;
        },
        30s));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string report;
    char buffer[512];
    for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(count));
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(report.find("\"complete\": false"), std::string::npos) << report;
    EXPECT_NE(report.find("not measured: interrupted by SIGINT"), std::string::npos) << report;
    EXPECT_EQ(report.find("\"keyup_median_ms\": {\"value\": null"), std::string::npos) << report;
    // Kept in the archive as it ended: read back, it gives the report the program printed.
    archive::RunArchive runs(archiveFile, archive::RunArchive::Access::ReadOnly);
    const auto listed = runs.list();
    ASSERT_EQ(listed.size(), 1u);
    const archive::RunRecord stored = runs.load(listed.front().id);
    EXPECT_EQ(stored.kind, "profile");
    EXPECT_EQ(stored.outcome, "interrupted");
    EXPECT_EQ(stored.reason, "interrupted by SIGINT");
    EXPECT_EQ(stored.note, "Profil, abgebrochen");
    EXPECT_EQ(stored.port.name, url);
    ASSERT_TRUE(stored.profile);
    EXPECT_EQ(eval::profileJson(*stored.profile), report);
}

// A sweep of the pause on modems that key fast but are deaf for 90 ms after they transmitted:
// frames the sender keys too soon after the echo's answer are lost, and the PER falls to 0
// once the pause and the key-up cover the turnaround.
TEST(Sweep, ThePauseSweepShowsThePerFallingToZeroAtTheTurnaround) {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = 5ms;
    config.link.modem.turnaround = 90ms;
    sim::BackgroundSimulator simulator(config);
    // The echo waits out the sender's modem's own turnaround before it answers.
    FarEcho echo(simulator, {"--turnaround", "120"});
    ASSERT_TRUE(echo.listening());
    TemporaryDirectory directory;
    const fs::path csv = directory.path() / "sweep.csv", png = directory.path() / "sweep.png";
    const auto program = testsupport::runCommand(
        std::string(KL550R_LINKTEST) + " --port " + simulator.urlA() +
        " --echo --frames 3 --length 16 --echo-timeout 400 --sweep pause=0:100:25 --csv " +
        csv.string() + " --png " + png.string() + " --calibration-dir " +
        directory.path().string() + " --archive " + (directory.path() / "runs.sqlite").string());
    EXPECT_EQ(program.exitCode, 0) << program.output;
    std::istringstream rows(fileText(csv));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row.rfind("pause,outcome,sent,good,per_percent", 0), 0u) << row;
    std::vector<std::pair<int, double>> per;
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::stringstream split(row);
        for (std::string cell; std::getline(split, cell, ',');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 5u) << row;
        per.emplace_back(std::stoi(cells[0]), cells[4].empty() ? -1 : std::stod(cells[4]));
    }
    ASSERT_EQ(per.size(), 5u);
    // The echo's modem goes deaf when its RTS drops, its release delay after its last byte; the
    // sender's pause starts the same release delay after reading that byte. So a frame reaches
    // the echo's modem pause + 5 ms key-up into its 90 ms turnaround: lost below 85 ms.
    for (const auto& [pause, rate] : per) {
        if (pause <= 75)
            EXPECT_GT(rate, 0.0) << pause;
        else
            EXPECT_EQ(rate, 0.0) << pause;
    }
    const std::string image = fileText(png);
    ASSERT_GT(image.size(), 8u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
    const auto lost =
        simulator.inspect([](sim::Simulator& s) { return s.link().b().counters().lostTurnaround; });
    EXPECT_GT(lost, 0u);
    // The sweep kept in the archive gives back the table the program wrote.
    archive::RunArchive runs(directory.path() / "runs.sqlite",
                             archive::RunArchive::Access::ReadOnly);
    const auto listed = runs.list("sweep");
    ASSERT_EQ(listed.size(), 1u);
    const archive::RunRecord stored = runs.load(listed.front().id);
    EXPECT_EQ(stored.outcome, "completed");
    ASSERT_TRUE(stored.sweep);
    EXPECT_EQ(eval::sweepCsv(stored.sweep->range, stored.sweep->points, std::nullopt),
              fileText(csv));
}

}  // namespace
