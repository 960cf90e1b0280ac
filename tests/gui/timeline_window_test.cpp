// The timeline window offscreen with a scripted trace: menu entries, drawing, zoom, cursors,
// pause, measurements and their table beside the plot, exports, the session log, and that it
// sleeps when nothing happens.
#include <dirent.h>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <fstream>
#include <sstream>

#include "main_window_fixture.h"
#include "timeline_canvas.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "trace_features.h"

namespace guitest {
namespace {

using comm::TraceEvent;
using comm::TraceKind;
using Cursor = app::TimelineViewport::Cursor;

// Feeds scripted events into the session's ring and checks what the timeline window makes of them:
// pixels, measurements, cursors, zoom, pause, exports and the text log. A follower carries events
// from the ring to the window, waking for them and going back to sleep, so tests that record while
// the window is open wait in the event loop before they look. Where the script is recorded before
// the window opens, the session is enabled first. Times are in nanoseconds, and kMs is one
// millisecond of them.
constexpr std::int64_t kMs = 1'000'000;

// Reads the file from its start on each call, so a test can poll a log that is still being
// written. A file that cannot be opened gives an empty list.
std::vector<std::string> fileLines(const QString& path, const std::string& containing = "") {
    std::ifstream in(path.toStdString());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(containing) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Voluntary context switches of every thread of the process so far: each one a wake-up.
long wakeUps() {
    long total = 0;
    DIR* dir = ::opendir("/proc/self/task");
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        // A thread that has ended since the directory was read adds nothing: its status file fails
        // to open and the loop below does not run.
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        // The match must begin at position 0, because "nonvoluntary_ctxt_switches:" contains the
        // same text further in and must not be counted.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    if (dir)
        ::closedir(dir);
    return total;
}

// Wake-ups while the event loop idles (blocked in the OS, not polling) for `ms`.
long wakeUpsWhileIdle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Taken after the timer is set up and directly before the loop blocks, so that little besides
    // the idle time is measured. The timer's own expiry is part of the figure in each measurement.
    const long before = wakeUps();
    loop.exec();
    return wakeUps() - before;
}

class TimelineWindowTest : public MainWindowTest {
  public:
    // The chooser answers from chosenFile at the moment it is asked, so no dialog blocks a test
    // and a test can set the path any time before it triggers the action.
    TimelineWindowTest() {
        features().setChooseFile([this](const QString&, const QString&) { return chosenFile; });
    }

    app::TraceFeatures& features() { return window->traceFeatures(); }

    app::TimelineWindow* openTimeline() {
        control<QAction>("MZeitachse")->trigger();
        app::TimelineWindow* timeline = features().timelineWindow();
        EXPECT_TRUE(timeline && timeline->isVisible());
        return timeline;
    }

    /// One transmission a little in the past: RTS on, CTS 80 ms later, "AB" at 190 ms, RTS off
    /// at 390 ms and CTS off at 400 ms after the start. The start lies 25 ms past a whole
    /// second, so that the pixels the tests probe never fall on a grid line of the time axis.
    std::int64_t scriptTransmission() {
        // Rounding down to a whole second and adding 1025 ms puts the start between 1975 and 2975
        // ms before now. With now at 10400 ms, 7400 is rounded to 7000 and the start is 8025; the
        // last event, 400 ms later, is still in the past.
        const std::int64_t aBitBefore = comm::traceNow() - 3000 * kMs;
        const std::int64_t t = aBitBefore - aBitBefore % (1000 * kMs) + 1025 * kMs;
        const TraceEvent events[] = {
            {t, TraceKind::Opened, 0},
            {t, TraceKind::Rts, 1},
            {t + 80 * kMs, TraceKind::Cts, 1},
            {t + 190 * kMs, TraceKind::ByteSent, 'A'},
            {t + 191 * kMs, TraceKind::ByteSent, 'B'},
            {t + 250 * kMs, TraceKind::LineError, std::uint8_t(comm::LineErrorKind::Parity)},
            {t + 390 * kMs, TraceKind::Rts, 0},
            {t + 400 * kMs, TraceKind::Cts, 0},
        };
        features().session().ring().record(events, std::size(events));
        return t;
    }

    QString chosenFile;
};

TEST_F(TimelineWindowTest, OptionsMenuEndsWithASeparatorAndTheTwoEntries) {
    auto* options = control<QMenu>("MOptions");
    const QList<QAction*> actions = options->actions();
    ASSERT_GE(actions.size(), 3);
    // Positions are counted from the end of the menu, so entries added further up do not disturb
    // the test.
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 2]->objectName(), "MZeitachse");
    EXPECT_EQ(actions.back()->objectName(), "MProtokoll");
    EXPECT_FALSE(features().session().isEnabled()) << "no trace before the user asks for one";
}

TEST_F(TimelineWindowTest, ScriptedTraceIsDrawnMeasuredAndReadOutByCursors) {
    features().session().enable();
    const std::int64_t t = scriptTransmission();
    app::TimelineWindow* timeline = openTimeline();
    app::TimelineViewport& view = timeline->viewport();
    // Shows 600 ms, with 100 ms to spare before the start and after the last CTS change, so that
    // the times probed below all lie inside the plot.
    view.show(t - 100 * kMs, t + 500 * kMs);
    const QImage image = timeline->canvas()->render();
    const app::TimelineLayout layout(image.rect());
    const QRect plot = layout.plot();
    // The viewport counts x from the edge of the plot, so the plot's offset within the image has
    // to be added.
    auto xAt = [&](std::int64_t time) { return plot.left() + int(view.xOf(time, plot.width())); };
    auto inRow = [&](app::TimelineRow row, std::int64_t time, int fromTop) {
        return image.pixelColor(xAt(time), layout.row(row).top() + fromTop);
    };
    // A quarter of the row's height below its top the line of a signal that is on is coloured,
    // while one that is off leaves the background white.
    const int high = layout.row(app::TimelineRow::Rts).height() / 4;
    EXPECT_EQ(inRow(app::TimelineRow::Rts, t + 200 * kMs, high), QColor(0, 0, 160)) << "RTS on";
    EXPECT_EQ(inRow(app::TimelineRow::Rts, t + 450 * kMs, high), Qt::white) << "RTS off";
    EXPECT_EQ(inRow(app::TimelineRow::Cts, t + 40 * kMs, high), Qt::white) << "CTS not yet";
    EXPECT_NE(inRow(app::TimelineRow::Sent, t + 190 * kMs,
                    layout.row(app::TimelineRow::Sent).height() / 2),
              Qt::white)
        << "a tick per byte";

    auto* series = find<QTableWidget>(*timeline, "Messreihen");
    // The figures follow from the script: CTS comes 80 ms after RTS; CTS off at 400 less RTS off
    // at 390 is 10; the first byte at 190 less CTS at 80 is 110; RTS lasts from 0 to 390. Column 5
    // holds the number of values, one for the single transmission.
    EXPECT_EQ(series->item(0, 0)->text(), "80,0") << "key-up delay";
    EXPECT_EQ(series->item(0, 5)->text(), "1");
    EXPECT_EQ(series->item(1, 0)->text(), "10,0") << "CTS hold";
    EXPECT_EQ(series->item(2, 0)->text(), "110,0") << "first byte after CTS";
    EXPECT_EQ(series->item(3, 0)->text(), "390,0") << "on air";
    EXPECT_TRUE(find<QLabel>(*timeline, "Zaehler")
                    ->text()
                    .contains(QString::fromUtf8("Paritätsfehler: 1")));

    QTest::mouseClick(timeline->canvas(), Qt::LeftButton, {}, QPoint(xAt(t), 30));
    QTest::mouseClick(timeline->canvas(), Qt::RightButton, {}, QPoint(xAt(t + 80 * kMs), 30));
    // A click lands on a whole pixel, so each cursor may miss its time by a fraction of one. Two
    // pixels' worth of time is allowed: with a plot 600 pixels wide, 600 ms give 1 ms per pixel
    // and a tolerance of 2 ms.
    const double nsPerPixel = double(view.span()) / plot.width();
    // Fatal when there is no difference, because the next line dereferences it.
    ASSERT_TRUE(view.cursorDifference());
    EXPECT_NEAR(double(*view.cursorDifference()), 80.0 * kMs, 2 * nsPerPixel);
    EXPECT_TRUE(find<QLabel>(*timeline, "Cursor")->text().contains(QString::fromUtf8("B − A: ")));

    find<QPushButton>(*timeline, "Zuruecksetzen")->click();
    EXPECT_EQ(series->item(0, 5)->text(), "0") << "reset starts the figures anew";
}

TEST_F(TimelineWindowTest, AtItsDefaultSizeTheTableShowsWholeAndThePlotTakesTheRest) {
    features().session().enable();
    scriptTransmission();
    app::TimelineWindow* timeline = openTimeline();
    // Positions and scroll bars are worth checking only after the window has been laid out at its
    // real size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline));
    auto* series = find<QTableWidget>(*timeline, "Messreihen");
    EXPECT_FALSE(series->horizontalScrollBar()->isVisible());
    // A column scrolled out to the left would have a negative position, and one cut off at the
    // right would end beyond the viewport's width.
    for (int column = 0; column < series->columnCount(); ++column) {
        EXPECT_GE(series->columnViewportPosition(column), 0) << column;
        EXPECT_LE(series->columnViewportPosition(column) + series->columnWidth(column),
                  series->viewport()->width())
            << column;
    }
    EXPECT_FALSE(series->verticalScrollBar()->isVisible());
    for (int row = 0; row < series->rowCount(); ++row)
        EXPECT_LE(series->rowViewportPosition(row) + series->rowHeight(row),
                  series->viewport()->height())
            << row;
    EXPECT_GT(timeline->canvas()->width(), series->width());
}

TEST_F(TimelineWindowTest, WheelZoomsAroundThePointerWithinItsLimits) {
    features().session().enable();
    app::TimelineWindow* timeline = openTimeline();
    app::TimelineViewport& view = timeline->viewport();
    view.show(0, 1000 * kMs);
    auto* canvas = timeline->canvas();
    const QPoint pointer(app::TimelineLayout(canvas->rect()).plot().left() + 100, 50);
    // Remembered before the zoom, since the point under the pointer is the one that must stay in
    // place.
    const std::int64_t underPointer = canvas->timeAt(pointer.x());
    auto wheel = [&](int delta) {
        QWheelEvent event(pointer, canvas->mapToGlobal(pointer), {}, QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent() delivers the event before it returns, so the span can be checked right after
        // each call.
        QApplication::sendEvent(canvas, &event);
    };
    wheel(120);
    // One notch of 120 leaves four fifths of the span, 800 of 1000 ms.
    EXPECT_EQ(view.span(), 800 * kMs);
    EXPECT_NEAR(double(canvas->timeAt(pointer.x())), double(underPointer), double(kMs));
    // A hundred more steps of 0.8 would take 800 ms below a single nanosecond, so the lower limit
    // has to stop them.
    for (int i = 0; i < 100; ++i)
        wheel(120);
    EXPECT_EQ(view.span(), app::TimelineViewport::kMinSpanNs);
    // The way out begins at the lower limit and has the whole range to cross, hence more steps
    // than on the way in.
    for (int i = 0; i < 200; ++i)
        wheel(-120);
    EXPECT_EQ(view.span(), app::TimelineViewport::kMaxSpanNs);
}

TEST_F(TimelineWindowTest, PauseHoldsTheViewWhileEventsArriveAndLiveFollowsThePresent) {
    connectPort();
    app::TimelineWindow* timeline = openTimeline();
    app::TimelineViewport& view = timeline->viewport();
    auto* pause = find<QPushButton>(*timeline, "Pause");
    pause->click();
    ASSERT_FALSE(view.isLive());
    const std::int64_t heldEnd = view.end();
    scriptTransmission();
    features().session().ring().record({comm::traceNow(), TraceKind::ByteReceived, 'x'});
    // Waiting for the byte to reach the lanes shows that the events did arrive, so an unchanged
    // end means a held view and not one that has had no news. The count runs over all times from 0
    // on, whatever the view shows.
    ASSERT_TRUE(waitUntil(
        [&] { return timeline->lanes().countIn(eval::Lane::Received, 0, INT64_MAX) == 1; }));
    EXPECT_EQ(view.end(), heldEnd);
    pause->click();
    ASSERT_TRUE(view.isLive());
    EXPECT_GT(view.end(), heldEnd);
    // Dragging looks elsewhere than now and so pauses the view.
    const QPoint from = app::TimelineLayout(timeline->canvas()->rect()).plot().center();
    QTest::mousePress(timeline->canvas(), Qt::LeftButton, {}, from);
    QTest::mouseMove(timeline->canvas(), from + QPoint(40, 0));
    QTest::mouseRelease(timeline->canvas(), Qt::LeftButton, {}, from + QPoint(40, 0));
    EXPECT_FALSE(view.isLive());
    // The button has to follow a pause that came from the drag, not from a click on it.
    EXPECT_TRUE(pause->isChecked());
}

TEST_F(TimelineWindowTest, ExportsReadBack) {
    features().session().enable();
    scriptTransmission();
    app::TimelineWindow* timeline = openTimeline();
    QTemporaryDir dir;
    timeline->exportCsv(dir.filePath("trace.csv"));
    const std::vector<std::string> csv = fileLines(dir.filePath("trace.csv"));
    // The header and eight scripted events make nine lines, so csv[3] is the third event, CTS on.
    // Times count in microseconds from the first event: 80 ms are 80000.
    ASSERT_EQ(csv.size(), 9u);
    EXPECT_EQ(csv[0], "time_us,wall_clock,event,value");
    EXPECT_EQ(csv[3].substr(0, 6), "80000,");
    EXPECT_NE(csv[3].find(",cts,1"), std::string::npos);
    timeline->exportPng(dir.filePath("view.png"));
    // A picture that failed to load would have the size 0 x 0, so the comparison also shows that
    // the file can be decoded.
    EXPECT_EQ(QImage(dir.filePath("view.png")).size(), timeline->canvas()->size());
}

TEST_F(TimelineWindowTest, SessionLogWritesRefusedCharactersAsTheyHappenUntilStopped) {
    QTemporaryDir dir;
    // Must be set before the action is triggered, which asks the chooser for the path.
    chosenFile = dir.filePath("session.txt");
    control<QAction>("MProtokoll")->trigger();
    EXPECT_EQ(control<QAction>("MProtokoll")->text(), "Sitzungs&protokoll beenden");
    connectPort();
    type("ab");
    // Each of the two typed characters gets a line of its own. They are looked for before the log
    // is stopped, so lines held back until the end would fail here.
    ASSERT_TRUE(waitUntil([&] { return fileLines(chosenFile, "nicht gesendet").size() == 2; }))
        << "on disk while the log still runs";
    EXPECT_NE(fileLines(chosenFile, "nicht gesendet")[0].find("  nicht gesendet 0x61 'a'"),
              std::string::npos);
    control<QAction>("MProtokoll")->trigger();
    // Counted after the stop, so anything written while stopping is already included.
    const std::size_t logged = fileLines(chosenFile).size();
    EXPECT_EQ(control<QAction>("MProtokoll")->text(),
              QString::fromUtf8("Sitzungs&protokoll starten …"));
    type("c");
    // Shows that the window has handled the new character; without this wait an unchanged file
    // could simply mean that nothing had happened yet.
    ASSERT_TRUE(waitUntil([&] { return lines("MTx").size() == 2; }));
    EXPECT_EQ(fileLines(chosenFile).size(), logged);
}

TEST_F(TimelineWindowTest, FollowerSleepsWhenNothingHappens) {
    connectPort();
    openTimeline();
    const app::TraceFollower& follower = features().session().follower();
    features().session().ring().record({comm::traceNow(), TraceKind::ByteReceived, 'x'});
    // Awake is awaited before asleep, because a follower that had not yet noticed the event would
    // otherwise pass as one that had gone back to sleep.
    ASSERT_TRUE(waitUntil([&] { return follower.isAwake(); }));
    ASSERT_TRUE(waitUntil([&] { return !follower.isAwake(); }));
    features().session().ring().record({comm::traceNow(), TraceKind::ByteReceived, 'y'});
    EXPECT_TRUE(waitUntil([&] { return follower.isAwake(); })) << "the next event wakes it";
}

TEST_F(TimelineWindowTest, OpenTimelineAddsNoWakeUpsWhileNothingHappens) {
    connectPort();
    // The baseline has the port connected but no timeline, so the port's own wake-ups appear in
    // both figures and cancel out.
    const long without = wakeUpsWhileIdle(3000);
    app::TimelineWindow* timeline = openTimeline();
    // One event is played through and the follower is seen to fall asleep again before the second
    // measurement, which keeps the work of opening the window out of it.
    features().session().ring().record({comm::traceNow(), TraceKind::ByteReceived, 'x'});
    ASSERT_TRUE(waitUntil([&] { return features().session().follower().isAwake(); }));
    ASSERT_TRUE(waitUntil([&] { return !features().session().follower().isAwake(); }));
    const long with = wakeUpsWhileIdle(3000);
    EXPECT_TRUE(timeline->isVisible());
    // Six extra wake-ups in three seconds are allowed for chance; a window polling ten times a
    // second would add about 30.
    EXPECT_LE(with, without + 6) << "without the timeline: " << without;
}

}  // namespace
}  // namespace guitest
