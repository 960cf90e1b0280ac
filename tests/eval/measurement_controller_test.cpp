// The link-test window's measurements without a window: the controller on a port to the
// simulator, with a view that records what it is told and a far station on modem B that serves
// test after test, as kl550r-linktest --repeat does. What the controller shows is held against
// the far station's own reports and the files it wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/measurement_controller.h"
#include "eval/measurement_texts.h"
#include "far_station.h"
#include "sim/background_simulator.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace texts = eval::link_texts;

class FakeView : public eval::MeasurementView {
  public:
    eval::LinkTestForm linkTestForm() const override { return linkForm; }
    eval::SweepForm sweepForm() const override { return sweep; }
    bool linkTestRunning() const override { return false; }
    void setMeasuring(bool on) override { measuring = on; }
    void setMeasurementNote(const std::string& text) override { notes.push_back(text); }
    void showTable(const std::vector<std::string>& shownColumns,
                   const std::vector<std::vector<std::string>>& shownRows) override {
        columns = shownColumns;
        rows = shownRows;
    }
    void showPlot(const fs::path& png) override { plot = png; }
    void startMeasurementTimer(eval::Milliseconds interval) override {
        timerDue = std::chrono::steady_clock::now() + interval;
    }

    // The window's form as it opens, with fewer frames, each waiting for its echo.
    eval::LinkTestForm linkForm{0, 16, 5, false, 0, 50, true};
    eval::SweepForm sweep{0, 0, 50, 50};
    bool measuring = false;
    std::vector<std::string> notes;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    fs::path plot;
    std::optional<std::chrono::steady_clock::time_point> timerDue;
};

class MeasurementControllerTest : public ::testing::Test {
  protected:
    MeasurementControllerTest()
        : places_{fs::temp_directory_path() /
                      ("kl550r-measure-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()),
                  {}} {
        port.setDeviceName(simulator.urlA());
        port.setBaudrate(comm::Baudrate::Br9600);
        port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::RxChar});
        port.openPort();
        port.onClose([this](comm::SerialPort&) { ++ownerCloses; });
        controller->keepWith([this](const eval::EndedMeasurement& ended) {
            kept.push_back({ended.profile != nullptr, ended.points ? ended.points->size() : 0,
                            ended.outcome, ended.portName});
            return std::string(kKeptLine);
        });
    }
    ~MeasurementControllerTest() override {
        controller.reset();
        port.closePort();
        std::error_code ignored;
        fs::remove_all(places_.results, ignored);
    }

    // Pumps the main thread, firing the view's timer when it is due, until the port is back.
    bool waitUntilGivenBack(std::chrono::seconds patience = 60s) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (controller->measuring() && std::chrono::steady_clock::now() < giveUp) {
            mainThread.pumpFor(view.timerDue ? 5ms : 200ms);
            if (view.timerDue && std::chrono::steady_clock::now() >= *view.timerDue) {
                view.timerDue.reset();
                controller->timerFired();
            }
        }
        return !controller->measuring();
    }

    // The modems at their defaults, and the loopback plug beside them.
    static sim::SimulatorConfig withLoopback() {
        sim::SimulatorConfig config;
        config.loopbackDelay = sim::Duration(0);
        return config;
    }
    sim::BackgroundSimulator simulator{withLoopback()};
    comm::PumpedMainThread mainThread;
    comm::SerialPort port{mainThread};
    FakeView view;
    eval::MeasurementPlaces places_;
    std::vector<bool> owner;
    int ownerCloses = 0;
    // What the owner was handed to keep, and the line it answers with.
    struct Kept {
        bool profile;
        std::size_t points;
        std::string outcome;
        std::string port;
    };
    std::vector<Kept> kept;
    static constexpr char kKeptLine[] = "Gespeichert als Messreihe Nr. 7.";
    std::unique_ptr<eval::MeasurementController> controller =
        std::make_unique<eval::MeasurementController>(
            port, view, [this](std::function<void()> task) { mainThread.post(std::move(task)); },
            places_, [this](bool running) { owner.push_back(running); }, [] {});
};

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Two steps of the pause, five frames each, against an echo: the table shows each step as the
// echo counted it, the CSV and the PNG are written, and the port is open again with
// its owner told once each way.
TEST_F(MeasurementControllerTest, ASweepRunsOneTestPerStepAndGivesThePortBack) {
    testsupport::FarStation echo(simulator.urlB(), eval::LinkRole::Echo);
    controller->sweep();
    ASSERT_TRUE(controller->measuring()) << (view.notes.empty() ? "" : view.notes.back());
    EXPECT_TRUE(view.measuring);
    ASSERT_TRUE(waitUntilGivenBack());

    EXPECT_TRUE(port.isPortOpen());
    EXPECT_FALSE(view.measuring);
    EXPECT_EQ(owner, (std::vector<bool>{true, false}));
    EXPECT_EQ(ownerCloses, 0) << "the owner does not see the port lent out";
    ASSERT_EQ(controller->lastSweep().size(), 2u) << view.notes.back();
    // The echo's own count, once its second test has heard the sender's end frames.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return echo.reports().size() == 2; }, 30s));
    const auto heard = echo.reports();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const eval::SweepPoint& point = controller->lastSweep()[i];
        EXPECT_EQ(point.value, i * 50);
        EXPECT_EQ(point.report.sent, 5u);
        EXPECT_EQ(heard[i].counts.good, 5u);
        ASSERT_EQ(view.rows.at(i).size(), texts::kSweepColumns.size());
        EXPECT_EQ(view.rows[i][0], std::to_string(i * 50) + " ms");
        EXPECT_TRUE(view.rows[i][1].starts_with("0.00 %")) << view.rows[i][1];
        EXPECT_EQ(view.rows[i][4], "abgeschlossen");
    }
    ASSERT_EQ(controller->savedFiles().size(), 3u) << view.notes.back();
    const std::string csv = fileText(controller->savedFiles()[0]);
    EXPECT_TRUE(csv.starts_with("pause,outcome,sent,good,")) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    EXPECT_EQ(view.plot, controller->savedFiles()[2]);
    EXPECT_EQ(fileText(view.plot).substr(1, 3), "PNG");
    EXPECT_TRUE(view.notes.back().starts_with(texts::kNoteMeasured)) << view.notes.back();
    // Handed over to be kept once, as it ended, and the note says where it went.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].profile);
    EXPECT_EQ(kept[0].points, 2u);
    EXPECT_EQ(kept[0].outcome, "completed");
    EXPECT_EQ(kept[0].port, simulator.urlA());
    EXPECT_TRUE(view.notes.back().ends_with(kKeptLine)) << view.notes.back();
}

// A profile stopped in its first part: what it measured stays (its key-ups so far, written to
// JSON and CSV), the note says which figures were not measured, and the port is back.
TEST_F(MeasurementControllerTest, AProfileStoppedEarlyKeepsWhatItMeasuredAndSaysWhatNot) {
    controller->profileSettings().keyUps = 3;
    controller->profile();
    ASSERT_TRUE(controller->measuring());
    // Its key-ups done, it waits for an echo that nobody sends: stopped there.
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] { return view.notes.back() == texts::profileStageNote(eval::ProfileStage::AirRate); },
        30s));
    controller->stop();
    ASSERT_TRUE(waitUntilGivenBack());
    EXPECT_TRUE(port.isPortOpen()) << view.notes.back();
    ASSERT_TRUE(controller->lastProfile());
    const eval::ModemProfile& profile = *controller->lastProfile();
    EXPECT_TRUE(profile.interrupted);
    ASSERT_TRUE(profile.keyUpRawMs) << view.notes.back();
    EXPECT_EQ(profile.keyUpRawMs->count, 3u);
    EXPECT_GE(profile.keyUpRawMs->min, 20.0 - 1.0) << "no key-up faster than the modem's";
    ASSERT_EQ(view.rows.size(), profile.figures.size());
    EXPECT_EQ(view.rows[0][0], "Tastverzögerung, Median");
    EXPECT_NE(view.rows[0][1], texts::kNone);
    EXPECT_EQ(view.rows[3][0], "Luftrate");
    EXPECT_TRUE(view.rows[3][1].starts_with("nicht gemessen")) << view.rows[3][1];
    const std::string& note = view.notes.back();
    EXPECT_NE(note.find("Messung vorzeitig beendet (abgebrochen)"), std::string::npos) << note;
    EXPECT_NE(note.find("Nicht gemessen: Luftrate"), std::string::npos) << note;
    ASSERT_EQ(controller->savedFiles().size(), 2u) << note;
    EXPECT_NE(fileText(controller->savedFiles()[0]).find("keyup_median_ms"), std::string::npos);
    EXPECT_NE(note.find(controller->savedFiles()[1].string()), std::string::npos) << note;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].profile);
    EXPECT_TRUE(note.ends_with(kKeptLine)) << note;
}

// Through the simulator's loopback plug: the floor is shown and kept for the port, and the
// profile that follows takes it off its key-up.
TEST_F(MeasurementControllerTest, TheFloorIsKeptAndTheProfileTakesItOff) {
    port.closePort();
    port.setDeviceName(simulator.urlLoopback());
    port.openPort();
    places_.calibrations = places_.results / "floors";
    controller = std::make_unique<eval::MeasurementController>(
        port, view, [this](std::function<void()> task) { mainThread.post(std::move(task)); },
        places_, [](bool) {}, [] {});
    controller->calibrate();
    ASSERT_TRUE(controller->measuring());
    ASSERT_TRUE(waitUntilGivenBack());
    ASSERT_TRUE(controller->lastFloor() && controller->lastFloor()->lineMs) << view.notes.back();
    const eval::Summary line = *controller->lastFloor()->lineMs;
    EXPECT_EQ(line.count, 200u);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0][4], "200");
    ASSERT_EQ(controller->savedFiles().size(), 1u) << view.notes.back();
    EXPECT_EQ(controller->savedFiles()[0].parent_path(), places_.calibrations);

    controller->profileSettings().keyUps = 3;
    controller->profile();
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] { return view.notes.back() == texts::profileStageNote(eval::ProfileStage::AirRate); },
        30s));
    controller->stop();
    ASSERT_TRUE(waitUntilGivenBack());
    ASSERT_TRUE(controller->lastProfile());
    EXPECT_TRUE(controller->lastProfile()->floorKnown);
    const eval::ProfileFigure& keyUp = controller->lastProfile()->figures.at(0);
    EXPECT_NEAR(keyUp.floorMs, line.median, 0.001) << "as kept, to the microsecond";
    char floorText[32];
    std::snprintf(floorText, sizeof floorText, "%.1f ms", keyUp.floorMs);
    EXPECT_EQ(view.rows.at(0).at(3), floorText);
    EXPECT_EQ(view.notes.back().find(texts::kNoFloor), std::string::npos) << view.notes.back();
}

// The modem's server goes away in a sweep's first step: the step measured so far is kept and
// written, the note says the rest was not measured, and the owner's lost-device path runs once
// before it gets the port back (closed).
TEST(MeasurementControllerServerGone, ASweepKeepsItsStepAndHandsTheLossToTheOwner) {
    auto simulator = std::make_unique<sim::BackgroundSimulator>();
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    port.setDeviceName(simulator->urlA());
    port.setBaudrate(comm::Baudrate::Br9600);
    port.openPort();
    FakeView view;
    view.linkForm.count = 100'000;
    view.linkForm.awaitEcho = false;  // no echo on the far side
    const fs::path results =
        fs::temp_directory_path() / ("kl550r-measure-gone-" + std::to_string(::getpid()));
    int lost = 0;
    std::vector<bool> owner;
    eval::MeasurementController controller(
        port, view, [&](std::function<void()> task) { mainThread.post(std::move(task)); },
        {results, {}}, [&](bool running) { owner.push_back(running); }, [&] { ++lost; });
    controller.sweep();
    ASSERT_TRUE(controller.measuring());
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] {
            return simulator->inspect([](sim::Simulator& s) {
                return s.link().a().counters().sentOnAir;
            }) > 100;  // a few whole frames of 16 bytes
        },
        30s));
    simulator.reset();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return !controller.measuring(); }, 30s));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(owner, (std::vector<bool>{true, false}));
    ASSERT_EQ(controller.lastSweep().size(), 1u) << view.notes.back();
    EXPECT_GT(controller.lastSweep()[0].report.sent, 0u);
    const std::string& note = view.notes.back();
    EXPECT_NE(note.find("Nicht gemessen: 1 von 2 Schritten"), std::string::npos) << note;
    EXPECT_NE(note.find(texts::kNoteSweepWithoutEcho), std::string::npos) << note;
    ASSERT_EQ(controller.savedFiles().size(), 3u) << note;
    const std::string csv = fileText(controller.savedFiles()[0]);
    EXPECT_NE(csv.find("\n0,device_lost,"), std::string::npos) << csv;
    std::error_code ignored;
    fs::remove_all(results, ignored);
}

// Refused before the port is taken: a sweep needs a sender with a fixed count, and a range.
TEST_F(MeasurementControllerTest, ASweepTheFormCannotRunIsRefusedWithANote) {
    struct Case {
        const char* what;
        eval::LinkTestForm link;
        eval::SweepForm sweep;
        const char* note;
    };
    const Case cases[] = {
        {"echo", {1, 16, 5, false, 0, 50, false}, {0, 0, 50, 50}, texts::kNoteSweepNeedsSender},
        {"continuous",
         {0, 16, 5, true, 0, 50, false},
         {0, 0, 50, 50},
         texts::kNoteSweepNeedsSender},
        {"from above to", {0, 16, 5, false, 0, 50, false}, {0, 60, 50, 5}, texts::kNoteSweepRange},
        {"step 0", {0, 16, 5, false, 0, 50, false}, {0, 0, 50, 0}, texts::kNoteSweepRange},
        {"length 0", {0, 16, 5, false, 0, 50, false}, {1, 0, 50, 5}, texts::kNoteSweepRange},
        {"no such setting", {0, 16, 5, false, 0, 50, false}, {4, 0, 50, 5}, texts::kNoteSweepRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.linkForm = c.link;
        view.sweep = c.sweep;
        controller->sweep();
        EXPECT_FALSE(controller->measuring());
        EXPECT_EQ(view.notes.back(), c.note);
    }
    EXPECT_TRUE(owner.empty());
    EXPECT_TRUE(port.isPortOpen());
}

}  // namespace
