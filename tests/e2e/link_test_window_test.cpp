// The link-test window offscreen, in two tool windows joined by the simulator: a receiver and a
// sender run a test, the figures and the table fill, the table exports as CSV, a continuous
// test stops on request, a test whose server goes away ends at once, and the main window has its
// port and transmit pane back afterwards.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "com_port_opener.h"
#include "data_pane.h"
#include "gui_test_support.h"
#include "link_test_window.h"
#include "main_window.h"
#include "sim/background_simulator.h"

namespace {

using guitest::find;
using guitest::waitUntil;

class Tool {
  public:
    Tool(const sim::BackgroundSimulator& simulator, guitest::HookLog& log, const char* com)
        : window(app::comPortOpener(simulator.urlA(), simulator.urlB()), log.hooks()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        click(window, com);
        click(window, "Bverbinden");
        find<QAction>(window, "MLinkTest")->trigger();
        linkTest = find<app::LinkTestWindow>(window, "LinkTestWindow");
    }

    static void click(QWidget& root, const char* name) {
        auto* button = find<QAbstractButton>(root, name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QString figure(const char* name) { return find<QLabel>(*linkTest, name)->text(); }
    void setRole(int index) { find<QComboBox>(*linkTest, "role")->setCurrentIndex(index); }
    app::DataPane* pane(const char* name) { return find<app::DataPane>(window, name); }
    QString statusNote() { return window.statusBar()->currentMessage(); }

    app::MainWindow window;
    app::LinkTestWindow* linkTest = nullptr;
};

class LinkTestWindow : public ::testing::Test {
  protected:
    QApplication& app_ = guitest::application();
    sim::BackgroundSimulator simulator;
    guitest::HookLog log;
    Tool a{simulator, log, "BCom1"};
    Tool b{simulator, log, "BCom2"};
};

TEST_F(LinkTestWindow, ATestRunsFillsTheFiguresExportsAndGivesThePortBack) {
    ASSERT_TRUE(a.linkTest->isVisible());
    b.setRole(2);  // Empfänger
    Tool::click(*b.linkTest, "start");
    ASSERT_TRUE(b.linkTest->running());
    // The transmit pane refuses typing while the test has the port.
    QTest::keyClick(b.pane("MTx"), 'x');
    EXPECT_TRUE(b.window.pendingTransmit().empty());
    EXPECT_TRUE(b.statusNote().startsWith("Linktest läuft")) << b.statusNote().toStdString();

    // The window's own defaults (100 frames of 64 bytes, no pause) on the simulator's.
    Tool::click(*a.linkTest, "start");
    EXPECT_TRUE(waitUntil([&] { return !a.linkTest->running() && !b.linkTest->running(); }, 60000));
    // A CTS later than its 190 ms on a loaded machine skips a frame, which is no link error:
    // every frame sent arrives good.
    const int sent = a.figure("sentValue").toInt();
    EXPECT_GE(sent + a.figure("ctsValue").toInt(), 100);
    EXPECT_GT(sent, 0);
    EXPECT_EQ(b.figure("goodValue").toInt(), sent);
    EXPECT_EQ(b.figure("lostValue"), "0");
    EXPECT_EQ(b.figure("corruptedValue"), "0");
    EXPECT_TRUE(b.figure("perValue").startsWith("0.00 % (ausgezeichnet)"))
        << b.figure("perValue").toStdString();
    EXPECT_TRUE(a.figure("keyUpValue").startsWith("min ")) << a.figure("keyUpValue").toStdString();
    // The sender's own serial line: never more than the 960 bytes a second of 9600 baud, 8N1.
    // The link's throughput only the receiver knows, and the radio carries no more than that.
    const QString serial = a.figure("serialRateValue");
    EXPECT_GT(serial.section(' ', 0, 0).toDouble(), 0.0) << serial.toStdString();
    EXPECT_LE(serial.section(' ', 0, 0).toDouble(), 960.0) << serial.toStdString();
    EXPECT_EQ(a.figure("linkRateValue"), "–");
    const QString link = b.figure("linkRateValue");
    EXPECT_GT(link.section(' ', 0, 0).toDouble(), 0.0) << link.toStdString();
    EXPECT_LE(link.section(' ', 0, 0).toDouble(), 960.0) << link.toStdString();
    EXPECT_EQ(a.figure("outcomeValue"), "abgeschlossen");
    EXPECT_EQ(b.figure("outcomeValue"), "abgeschlossen");

    QTemporaryDir directory;
    const QString path = directory.filePath("frames.csv");
    ASSERT_TRUE(b.linkTest->exportCsv(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.size(), 1 + sent + 1) << "header, one line a frame, nothing after the last";
    EXPECT_TRUE(lines[1].startsWith("0,good,"));

    // The main windows have their ports back: typing in A arrives in B's receive pane.
    EXPECT_TRUE(b.statusNote().isEmpty());
    QTest::keyClick(a.pane("MTx"), 'o');
    QTest::keyClick(a.pane("MTx"), 'k');
    EXPECT_TRUE(waitUntil([&] { return b.pane("MRx")->lines() == QStringList{"ok"}; }))
        << b.pane("MRx")->lines().join("|").toStdString() << " sent "
        << a.pane("MTx")->lines().join("|").toStdString();
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

TEST_F(LinkTestWindow, StopEndsAContinuousTestAndDropsRts) {
    find<QCheckBox>(*a.linkTest, "continuous")->setChecked(true);
    Tool::click(*a.linkTest, "start");
    ASSERT_TRUE(waitUntil([&] { return a.figure("sentValue").toInt() >= 3; }));
    Tool::click(*a.linkTest, "stop");
    EXPECT_FALSE(a.linkTest->running());
    EXPECT_TRUE(waitUntil(
        [&] { return !simulator.inspect([](sim::Simulator& s) { return s.link().a().rts(); }); }));
    EXPECT_TRUE(a.statusNote().isEmpty());
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

// The modem's server goes away under a running test: the test ends at once rather than at its
// idle timeout, says so, and the main window disconnects calmly as for any lost device.
TEST(LinkTestWindowServerGone, ARunningTestEndsAtOnceAndTheMainWindowDisconnects) {
    guitest::application();
    auto simulator = std::make_unique<sim::BackgroundSimulator>();
    guitest::HookLog log;
    Tool b{*simulator, log, "BCom2"};
    b.setRole(2);  // Empfänger
    Tool::click(*b.linkTest, "start");
    ASSERT_TRUE(b.linkTest->running());

    simulator.reset();
    ASSERT_TRUE(waitUntil([&] { return !b.linkTest->running(); }));
    EXPECT_EQ(find<QLabel>(*b.linkTest, "note")->text().toStdString(),
              "Verbindung verloren: Test abgebrochen.");
    EXPECT_EQ(find<QLabel>(b.window, "info")->text().toStdString(),
              "COM2 Verbindung verloren: das Gerät ist weg");
    EXPECT_FALSE(b.window.port().isPortOpen());
    EXPECT_TRUE(b.statusNote().isEmpty()) << b.statusNote().toStdString();
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

}  // namespace
