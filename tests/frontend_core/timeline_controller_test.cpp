// The timeline window's behaviour once, for both faces: a fake view records what the
// controller shows, the follower's timer and the main thread's queue are the test's, and time
// is virtual. The figures are checked against the scripted trace they come from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "timeline_controller.h"
#include "timeline_texts.h"
#include "trace_session.h"

namespace {

using app::TimelineController;
using app::TimelineKey;
using app::TimelineViewport;
using comm::TraceEvent;
using comm::TraceKind;
namespace texts = app::timeline_texts;

// Times in this test are nanoseconds, so 80 * kMs stands for 80 ms, or 80,000,000 ns.
constexpr std::int64_t kMs = 1'000'000;
// The plot starts 120 pixels from the left and is 1000 wide, so a view of 600 ms shows 0.6 ms in
// each pixel.
constexpr app::figures::Rect kPlot{120, 0, 1000, 400};

// A folder of this run's own: the suites of several builds may run at once.
std::filesystem::path uniqueFolder(const std::string& name) {
    // std::rand is not seeded here and gives every process the same sequence, so the clock count
    // is what keeps parallel runs apart. The random number only separates two calls that read the
    // same count.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto folder = std::filesystem::temp_directory_path() /
                        (name + "-" + std::to_string(stamp) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    return folder;
}

// It never fires by itself: a test plays the elapsed interval by calling the fixture's tick(). The
// optional serves as the active flag, filled by restart() and emptied by stop().
class FakeTimer : public app::HandshakeTimer {
  public:
    void restart(std::chrono::milliseconds interval) override { interval_ = interval; }
    void stop() override { interval_.reset(); }
    bool isActive() const override { return interval_.has_value(); }

  private:
    std::optional<std::chrono::milliseconds> interval_;
};

// Each text keeps only its latest value, while the two counters tell how often the controller
// measured or asked for a redraw. That lets a test notice a repeated measurement whose texts are
// unchanged.
class FakeView : public app::TimelineView {
  public:
    void showPaused(bool on) override { paused = on; }
    void setSpanText(const std::string& text) override { span = text; }
    void setCursorText(const std::string& text) override { cursors = text; }
    void setDataFromText(const std::string& text) override { dataFrom = text; }
    void showMeasurements(const texts::MeasurementTexts& texts) override {
        measurements = texts;
        ++measured;
    }
    void redraw() override { ++redraws; }

    bool paused = false;
    std::string span, cursors, dataFrom;
    texts::MeasurementTexts measurements;
    int measured = 0;
    int redraws = 0;
};

class TimelineControllerTest : public ::testing::Test {
  public:
    // The sink handed to the first callback is ignored, because the tests write into the session's
    // ring themselves. The controller gets the connection state and the clock as callbacks, so a
    // test can change `connected` or `now` at any time and the next call sees it.
    TimelineControllerTest()
        : session([](std::shared_ptr<comm::TraceSink>) {}, timer,
                  [this](std::function<void()> task) { posted.push_back(std::move(task)); }),
          controller(
              session, view, [this] { return connected; }, [this] { return now; }) {}

    // The queue is moved into a local vector before the loop, so a task that posts another one
    // appends to the emptied `posted` and cannot disturb the iteration. Such a task waits for the
    // next runPosted().
    void runPosted() {
        for (auto tasks = std::move(posted); auto& task : tasks)
            task();
    }
    void record(std::initializer_list<TraceEvent> events) {
        session.ring().record(events.begin(), events.size());
    }
    // The clock moves before the timer fires, so the session sees the time at the end of the
    // interval. The timer must be running: a tick on a stopped one fails the test, since a real
    // timer would not have fired.
    void tick(std::int64_t advanceNs = 100 * kMs) {
        now += advanceNs;
        ASSERT_TRUE(timer.isActive());
        session.tickFired();
    }

    /// One transmission: RTS on at t, CTS 80 ms later, "AB" at 190 ms, a parity error at
    /// 250 ms, RTS off at 390 ms and CTS off at 400 ms.
    std::int64_t scriptTransmission(std::int64_t t) {
        // The expected figures are differences between these times: 80 - 0 for the key-up delay,
        // 400 - 390 for the CTS hold, 190 - 80 up to the first byte and 390 - 0 on air. Changing
        // an offset, or the number of events, also changes what the CSV test expects.
        record({{t, TraceKind::Opened, 0},
                {t, TraceKind::Rts, 1},
                {t + 80 * kMs, TraceKind::Cts, 1},
                {t + 190 * kMs, TraceKind::ByteSent, 'A'},
                {t + 191 * kMs, TraceKind::ByteSent, 'B'},
                {t + 250 * kMs, TraceKind::LineError, std::uint8_t(comm::LineErrorKind::Parity)},
                {t + 390 * kMs, TraceKind::Rts, 0},
                {t + 400 * kMs, TraceKind::Cts, 0}});
        return t;
    }

    // The order of these members matters. The session and the controller take references to the
    // timer, the view and the values above them, so those must be constructed first and destroyed
    // last.
    FakeTimer timer;
    std::vector<std::function<void()>> posted;
    bool connected = false;
    // The clock starts at 1000 s, so a trace placed 3 s back still has positive times.
    std::int64_t now = 1000 * 1000 * kMs;
    FakeView view;
    app::TraceSession session;
    TimelineController controller;
};

// The trace is complete before shown() is called, so the figures must come from what the ring
// already holds, without a wake-up or a tick.
TEST_F(TimelineControllerTest, ScriptedTraceIsMeasuredAndReadOutByCursors) {
    const std::int64_t t = scriptTransmission(now - 3000 * kMs);
    controller.shown();
    const auto& cells = view.measurements.cells;
    EXPECT_EQ(cells[0][0], "80,0") << "key-up delay";
    // Column 5 counts the measured values: it falls to 0 after the reset below, where column 0
    // turns into a dash.
    EXPECT_EQ(cells[0][5], "1");
    EXPECT_EQ(cells[1][0], "10,0") << "CTS hold";
    EXPECT_EQ(cells[2][0], "110,0") << "first byte after CTS";
    EXPECT_EQ(cells[3][0], "390,0") << "on air";
    EXPECT_NE(view.measurements.counters.find("Bytes gesendet: 2 ("), std::string::npos);
    EXPECT_NE(view.measurements.counters.find("Paritätsfehler: 1"), std::string::npos);
    EXPECT_EQ(controller.lanes().countIn(eval::Lane::Sent, 0, INT64_MAX), 2u);
    EXPECT_EQ(view.span, "Bereich: 10 s (live)");
    EXPECT_EQ(view.cursors, "Cursor A: –   Cursor B: –   ");
    EXPECT_EQ(view.dataFrom, "") << "the ring holds everything";

    // Not connected: the live view ends at the last event.
    EXPECT_EQ(controller.viewport().end(), t + 400 * kMs);
    // The view now covers 600 ms, so t lies about 166 pixels into the plot and t + 80 ms lies 300
    // pixels in.
    controller.viewport().show(t - 100 * kMs, t + 500 * kMs);
    const auto xOf = [&](std::int64_t time) {
        return kPlot.x + int(controller.viewport().xOf(time, kPlot.width));
    };
    // A press and release without a drag between them is a click. The flag on release() picks the
    // cursor: false sets A, true sets B.
    controller.press(xOf(t));
    controller.release(false, kPlot);
    controller.press(xOf(t + 80 * kMs));
    controller.release(true, kPlot);
    const double nsPerPixel = double(controller.viewport().span()) / kPlot.width;
    ASSERT_TRUE(controller.viewport().cursorDifference());
    // Each click lands on a whole pixel and may be off by up to one, so the difference may be off
    // by two, here 1.2 ms.
    EXPECT_NEAR(double(*controller.viewport().cursorDifference()), 80.0 * kMs, 2 * nsPerPixel);
    EXPECT_NE(view.cursors.find("B − A: "), std::string::npos) << view.cursors;
    // Setting the cursors by time avoids the pixel rounding, so the text can be compared to the
    // last digit.
    controller.setCursors(t, t + 80'250'000);
    EXPECT_NE(view.cursors.find("B − A: 80,250 ms"), std::string::npos) << view.cursors;

    controller.resetMeasurements();
    EXPECT_EQ(view.measurements.cells[0][5], "0") << "a reset starts the figures anew";
    EXPECT_EQ(view.measurements.cells[0][0], "–");
}

// The whole cycle of the follower: an event posts a wake-up, the posted task starts the timer,
// ticks read the ring, and enough ticks without events stop the timer again.
TEST_F(TimelineControllerTest, FollowerWakesOnAnEventTicksAndSleepsWhenQuiet) {
    controller.shown();
    EXPECT_FALSE(timer.isActive()) << "nothing happens, no timer";
    record({{now, TraceKind::ByteReceived, 'x'}});
    ASSERT_EQ(posted.size(), 1u) << "the first event posts one wake-up";
    record({{now + kMs, TraceKind::ByteReceived, 'y'}});
    EXPECT_EQ(posted.size(), 1u) << "and only one";
    runPosted();
    ASSERT_TRUE(timer.isActive());
    tick();
    EXPECT_EQ(controller.lanes().countIn(eval::Lane::Received, 0, INT64_MAX), 2u);
    const int measured = view.measured;
    // The tick before this loop found two events and so was not a quiet one. The loop stops one
    // short of the limit, and the next tick must be the one that puts the follower to sleep.
    for (int i = 0; i < app::TraceFollower::kQuietTicks - 1; ++i)
        tick();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(view.measured, measured + 2) << "once a second while awake (2 s of ticks)";
    tick();
    EXPECT_FALSE(timer.isActive())
        << "asleep after " << app::TraceFollower::kQuietTicks << " quiet ticks";
    EXPECT_EQ(view.measured, measured + 3) << "measured when it went quiet";
    record({{now, TraceKind::ByteReceived, 'z'}});
    runPosted();
    EXPECT_TRUE(timer.isActive()) << "the next event wakes it";
}

TEST_F(TimelineControllerTest, PauseHoldsTheViewAndLiveFollowsThePresentWhileConnected) {
    connected = true;
    controller.shown();
    // While connected the live view ends at the present, even with an empty trace.
    EXPECT_EQ(controller.viewport().end(), now);
    controller.setPaused(true);
    EXPECT_TRUE(view.paused);
    EXPECT_EQ(view.span, "Bereich: 10 s (angehalten)");
    const std::int64_t held = controller.viewport().end();
    record({{now, TraceKind::ByteReceived, 'x'}});
    runPosted();
    // The clock advances by 100 ms here, so an end that still equals `held` shows that the pause
    // really holds.
    tick();
    EXPECT_EQ(controller.viewport().end(), held);
    controller.key(TimelineKey::Live, kPlot);
    EXPECT_FALSE(view.paused);
    tick();
    EXPECT_EQ(controller.viewport().end(), now);
    // Dragging looks elsewhere than now and so pauses the view; a small wobble is a click.
    controller.press(500);
    controller.drag(501, kPlot);
    EXPECT_FALSE(view.paused);
    controller.drag(540, kPlot);
    controller.release(false, kPlot);
    EXPECT_TRUE(view.paused);
    // Dragging 40 pixels to the right moves the view back in time by 40/1000 of its span, which is
    // 400 ms for 10 s.
    EXPECT_EQ(controller.viewport().end(), now - 40 * controller.viewport().span() / kPlot.width);
    EXPECT_FALSE(controller.viewport().cursor(TimelineViewport::Cursor::A)) << "a drag is no click";
}

TEST_F(TimelineControllerTest, WheelAndKeysZoomAroundThePointerWithinTheLimits) {
    controller.shown();
    // One pixel is 1 ms in this view, so the pointer at 100 pixels into the plot stands over 100
    // ms.
    controller.viewport().show(0, 1000 * kMs);
    const int x = kPlot.x + 100;
    const std::int64_t under = controller.timeAt(x, kPlot);
    // One step in shortens the span to 0.8 of its length. To keep 100 ms under the pointer, a
    // tenth of the way in, the view has to start at 20 ms.
    controller.wheel(1, x, kPlot);
    EXPECT_EQ(controller.viewport().span(), 800 * kMs);
    EXPECT_NEAR(double(controller.timeAt(x, kPlot)), double(under), double(kMs));
    EXPECT_EQ(view.span, "Bereich: 800 ms (angehalten)");
    for (int i = 0; i < 100; ++i)
        controller.key(TimelineKey::ZoomIn, kPlot);
    EXPECT_EQ(controller.viewport().span(), TimelineViewport::kMinSpanNs);
    EXPECT_EQ(view.span, "Bereich: 1 ms (angehalten)");
    // A single call with many steps must stop exactly at the longest span, just as the repeated
    // keys stopped at the shortest.
    controller.wheel(-200, x, kPlot);
    EXPECT_EQ(controller.viewport().span(), TimelineViewport::kMaxSpanNs);
    EXPECT_EQ(view.span, "Bereich: 10 min (angehalten)");
    const std::int64_t end = controller.viewport().end();
    // An arrow key moves the view by a tenth of its span, here one minute of ten.
    controller.key(TimelineKey::Right, kPlot);
    EXPECT_EQ(controller.viewport().end(), end + TimelineViewport::kMaxSpanNs / 10);
}

TEST_F(TimelineControllerTest, CsvExportReadsBackAndAFailureSaysWhere) {
    scriptTransmission(now - 3000 * kMs);
    controller.shown();
    const auto dir = uniqueFolder("kl550r-timeline");
    const auto path = dir / "trace.csv";
    controller.exportCsv(path);
    std::vector<std::string> lines;
    {
        std::ifstream in(path);  // closed before the folder goes (Windows keeps open files)
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // One header line and the eight scripted events.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "time_us,wall_clock,event,value");
    // Times count from the first event in microseconds, so CTS at 80 ms reads 80000 although the
    // clock stood at 997 s.
    EXPECT_EQ(lines[3].substr(0, 6), "80000,");
    EXPECT_NE(lines[3].find(",cts,1"), std::string::npos);
    const auto nowhere = dir / "missing" / "trace.csv";
    try {
        controller.exportCsv(nowhere);
        ADD_FAILURE() << "no error for a folder that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), texts::notWrittenText(nowhere.string()));
    }
    std::filesystem::remove_all(dir);
}

TEST_F(TimelineControllerTest, SessionLogWritesRefusedCharactersUntilStopped) {
    const auto dir = uniqueFolder("kl550r-timeline-log");
    const std::string path = (dir / "session.txt").string();
    EXPECT_STREQ(session.logMenuText(), texts::kLogStart);
    session.toggleLog([] { return std::string(); });
    EXPECT_FALSE(session.isLogging()) << "cancelled";
    session.toggleLog([&] { return path; });
    EXPECT_STREQ(session.logMenuText(), texts::kLogStop);
    app::PendingTransmit refused;
    refused.push('a');
    refused.push('b');
    session.recordNotSent(refused, app::HandshakeTime(std::chrono::nanoseconds(now)));
    runPosted();
    // The tick carries the events from the ring into the log file; the posted task before it has
    // started the timer.
    tick();
    // The file is opened anew on each call, so the result is what has reached the disk, and no
    // handle stays open when the folder is removed.
    const auto lines = [&] {
        std::ifstream in(path);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    };
    ASSERT_EQ(lines().size(), 2u) << "on disk while the log still runs";
    EXPECT_NE(lines()[0].find("  nicht gesendet 0x61 'a'"), std::string::npos) << lines()[0];
    session.toggleLog([] { return std::string("unused"); });
    EXPECT_STREQ(session.logMenuText(), texts::kLogStart);
    // The same steps as for the logged characters, so only the stopped log can explain that the
    // file stays as it was.
    record({{now, TraceKind::ByteSent, 'c'}});
    runPosted();
    tick();
    EXPECT_EQ(lines().size(), 2u) << "nothing after the log stopped";
    std::filesystem::remove_all(dir);
}

TEST(TimelineTexts, FiguresAreWrittenTheGermanWay) {
    EXPECT_EQ(texts::durationText(80'250'000), "80,250 ms");
    EXPECT_EQ(texts::millis(std::nullopt), "–");
    EXPECT_EQ(texts::millis(12.345), "12,3");
    // The unit follows the size and needless zeros are dropped: 2,500,000 ns gives 2,5 ms, and 90
    // s gives 1,5 min.
    EXPECT_EQ(texts::spanText(2'500'000, true), "Bereich: 2,5 ms (live)");
    EXPECT_EQ(texts::spanText(90'000'000'000, false), "Bereich: 1,5 min (angehalten)");
    EXPECT_EQ(texts::withoutMnemonic(texts::kExportPng), "PNG exportieren …");
    EXPECT_EQ(app::timelineCharacter('\r'), "␍");
    // 0x80 is the euro sign in Windows-1252, the character set the bytes are read in.
    EXPECT_EQ(app::timelineCharacter(0x80), "€");
}

}  // namespace
