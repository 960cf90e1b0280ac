// The link-test window's measurements offscreen, on a tool window joined by the simulator to a
// far station that serves test after test: a two-step sweep from the window's defaults shows
// what the far echo counted and the simulator's keying delay, writes its CSV and PNG, and
// gives the main window its port back.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "archive/archive_location.h"
#include "archive/run_archive.h"
#include "com_port_opener.h"
#include "data_pane.h"
#include "eval/measurement_texts.h"
#include "far_station.h"
#include "gui_test_support.h"
#include "link_test_window.h"
#include "main_window.h"
#include "measurement_panel.h"
#include "sim/background_simulator.h"

namespace {

using guitest::find;
using guitest::waitUntil;

// Results and floors go to a folder of the test's, not the user's.
class MeasureWindow : public ::testing::Test {
  protected:
    MeasureWindow() {
        setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
        window = std::make_unique<app::MainWindow>(
            app::comPortOpener(simulator.urlA(), simulator.urlB()), log.hooks());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        click(*window, "BCom1");
        click(*window, "Bverbinden");
        find<QAction>(*window, "MLinkTest")->trigger();
        linkTest = find<app::LinkTestWindow>(*window, "LinkTestWindow");
        panel = find<app::MeasurementPanel>(*linkTest, "measurement");
    }

    static void click(QWidget& root, const char* name) {
        auto* button = find<QAbstractButton>(root, name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QString cell(int row, int column) {
        const QTableWidgetItem* item =
            find<QTableWidget>(*panel, "measurementTable")->item(row, column);
        return item ? item->text() : QString();
    }

    QApplication& app_ = guitest::application();
    QTemporaryDir home;
    sim::BackgroundSimulator simulator;
    guitest::HookLog log;
    std::unique_ptr<app::MainWindow> window;
    app::LinkTestWindow* linkTest = nullptr;
    app::MeasurementPanel* panel = nullptr;
};

// The panel's buttons and labels take mnemonics no other control of the window has.
TEST_F(MeasureWindow, EveryMnemonicOfTheWindowIsItsOwn) {
    QMap<QChar, QString> taken;
    QStringList texts;
    for (const QAbstractButton* button : linkTest->findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QLabel* label : linkTest->findChildren<QLabel*>())
        texts << label->text();
    for (const QString& text : texts) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= text.size() || text[at + 1] == QLatin1Char('&'))
            continue;
        const QChar key = text[at + 1].toLower();
        EXPECT_FALSE(taken.contains(key))
            << text.toStdString() << " and " << taken.value(key).toStdString();
        taken[key] = text;
    }
    EXPECT_GE(taken.size(), 14);
}

TEST_F(MeasureWindow, ATwoStepSweepShowsWhatTheFarEchoCounted) {
    testsupport::FarStation echo(simulator.urlB(), eval::LinkRole::Echo);
    // The window's defaults but for fewer, shorter frames, each waiting for its echo so that
    // the sender knows PER and throughput; the pause from 0 to 50 ms.
    find<QCheckBox>(*linkTest, "awaitEcho")->setChecked(true);
    find<QSpinBox>(*linkTest, "count")->setValue(5);
    find<QSpinBox>(*linkTest, "length")->setValue(16);
    EXPECT_EQ(find<QComboBox>(*panel, "sweepParameter")->currentText(), "Pause");
    find<QSpinBox>(*panel, "sweepTo")->setValue(50);
    find<QSpinBox>(*panel, "sweepStep")->setValue(50);
    click(*panel, "sweep");
    ASSERT_TRUE(panel->measuring())
        << find<QLabel>(*panel, "measurementNote")->text().toStdString();
    EXPECT_FALSE(find<QAbstractButton>(*linkTest, "start")->isEnabled());
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Linktest läuft"));
    ASSERT_TRUE(waitUntil([&] { return !panel->measuring(); }, 60000));
    const QString note = find<QLabel>(*panel, "measurementNote")->text();
    EXPECT_TRUE(note.startsWith(QString::fromUtf8(eval::link_texts::kNoteMeasured)))
        << note.toStdString();

    // Each step as the far echo counted it, with the simulator's 20 ms key-up at least.
    ASSERT_TRUE(waitUntil([&] { return echo.reports().size() == 2; }, 30000));
    const auto heard = echo.reports();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, 0), QString::number(row * 50) + " ms");
        EXPECT_EQ(heard[static_cast<std::size_t>(row)].counts.good, 5u);
        EXPECT_TRUE(cell(row, 1).startsWith("0.00 %")) << cell(row, 1).toStdString();
        // Bytes a second of the link against the line's ceiling: some, and not above it.
        const QStringList rates = cell(row, 2).split(" / ");
        ASSERT_EQ(rates.size(), 2) << cell(row, 2).toStdString();
        EXPECT_GT(rates[0].toDouble(), 0.0);
        EXPECT_LE(rates[0].toDouble(), rates[1].section(' ', 0, 0).toDouble());
        EXPECT_GE(cell(row, 3).section(' ', 0, 0).toDouble(), 20.0) << cell(row, 3).toStdString();
        EXPECT_EQ(cell(row, 4), "abgeschlossen");
    }
    EXPECT_TRUE(cell(2, 0).isEmpty());
    EXPECT_FALSE(find<QLabel>(*panel, "sweepPlot")->pixmap().isNull());
    const auto& saved = panel->controller().savedFiles();
    ASSERT_EQ(saved.size(), 3u) << note.toStdString();
    for (const auto& file : saved) {
        EXPECT_TRUE(file.string().starts_with(home.path().toStdString())) << file;
        EXPECT_TRUE(note.contains(QString::fromStdString(file.string())));
    }
    // And in the user's run archive, as a sweep with its two steps.
    const auto runs =
        archive::RunArchive(archive::defaultArchivePath(), archive::RunArchive::Access::ReadOnly)
            .list();
    ASSERT_EQ(runs.size(), 1u) << note.toStdString();
    const archive::RunRecord sweep =
        archive::RunArchive(archive::defaultArchivePath(), archive::RunArchive::Access::ReadOnly)
            .load(runs.front().id);
    EXPECT_EQ(sweep.kind, archive::kind::kSweep);
    ASSERT_TRUE(sweep.sweep);
    EXPECT_EQ(sweep.sweep->points.size(), 2u);
    EXPECT_TRUE(note.endsWith(QString("Gespeichert als Messreihe Nr. %1.").arg(runs.front().id)))
        << note.toStdString();

    // The main window has its port back: its status note is gone and typing goes out again.
    EXPECT_TRUE(window->port().isPortOpen());
    EXPECT_TRUE(find<QAbstractButton>(*linkTest, "start")->isEnabled());
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    auto onAir = [&] {
        return simulator.inspect(
            [](sim::Simulator& s) { return s.link().a().counters().sentOnAir; });
    };
    const auto before = onAir();
    QTest::keyClick(find<app::DataPane>(*window, "MTx"), 'k');
    EXPECT_TRUE(waitUntil([&] { return onAir() > before; }));
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

// Closing the window in the profile's first part stops it: the key-ups measured so far are in
// the table, each at least the simulator's 20 ms, the note says what was not measured, and the
// main window has its port back.
TEST_F(MeasureWindow, ClosingTheWindowStopsAProfileAndKeepsWhatItMeasured) {
    click(*panel, "profile");
    ASSERT_TRUE(panel->measuring());
    EXPECT_FALSE(find<QAbstractButton>(*panel, "profile")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>(*panel, "measureStop")->isEnabled());
    ASSERT_TRUE(waitUntil(
        [&] {
            return simulator.inspect(
                       [](sim::Simulator& s) { return s.link().a().counters().keyUps; }) >= 2;
        },
        30000));
    linkTest->close();
    ASSERT_TRUE(waitUntil([&] { return !panel->measuring(); }, 30000));
    const QString note = find<QLabel>(*panel, "measurementNote")->text();
    EXPECT_TRUE(note.startsWith("Messung vorzeitig beendet (abgebrochen).")) << note.toStdString();
    EXPECT_TRUE(note.contains("Nicht gemessen: Luftrate")) << note.toStdString();
    EXPECT_EQ(cell(0, 0), "Tastverzögerung, Median");
    EXPECT_GE(cell(0, 1).section(' ', 0, 0).toDouble(), 20.0) << cell(0, 1).toStdString();
    EXPECT_TRUE(cell(3, 1).startsWith("nicht gemessen")) << cell(3, 1).toStdString();
    ASSERT_EQ(panel->controller().savedFiles().size(), 2u) << note.toStdString();
    EXPECT_TRUE(window->port().isPortOpen());
    EXPECT_TRUE(find<QAbstractButton>(*panel, "profile")->isEnabled());
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

// The user disconnects in the main window while a measurement has the port: when the
// measurement gives it back, the port stays closed, as the main window shows it.
TEST_F(MeasureWindow, ADisconnectDuringAMeasurementHolds) {
    click(*panel, "profile");
    ASSERT_TRUE(panel->measuring());
    click(*window, "Btrennen");
    click(*panel, "measureStop");
    ASSERT_TRUE(waitUntil([&] { return !panel->measuring(); }, 30000));
    EXPECT_FALSE(window->port().isPortOpen());
    EXPECT_TRUE(find<QAbstractButton>(*window, "Btrennen")->isChecked());
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

}  // namespace
