// The link-test window on an in-process fake device: its form's mnemonics, that a test waiting
// for frames leaves the process asleep, and that a lost device or a closed port ends the test at
// once and gives the main window its port back.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMap>
#include <QSpinBox>
#include <QStatusBar>

#include "eval/link_frame.h"
#include "link_test_plot.h"
#include "link_test_window.h"
#include "main_window_fixture.h"

namespace guitest {
namespace {

enum Role { kSender = 0, kEcho = 1, kReceiver = 2 };

// Counts the timer events of each object of one window, and the paint events of one widget.
class WakeCounter : public QObject {
  public:
    WakeCounter(QWidget& window, QWidget& painted) : window_(window), painted_(painted) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    QMap<QString, int> timers;
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer && belongsToWindow(watched))
            ++timers[watched->objectName() + QLatin1Char('/') +
                     QLatin1String(watched->metaObject()->className())];
        if (event->type() == QEvent::Paint && watched == &painted_)
            ++paints;
        return false;
    }

  private:
    bool belongsToWindow(const QObject* object) const {
        for (; object; object = object->parent())
            if (object == &window_)
                return true;
        return false;
    }

    QWidget& window_;
    QWidget& painted_;
};

class LinkTestWindowTest : public MainWindowTest {
  public:
    app::LinkTestWindow* openLinkTest() {
        control<QAction>("MLinkTest")->trigger();
        return control<app::LinkTestWindow>("LinkTestWindow");
    }

    void startTest(app::LinkTestWindow& linkTest, Role role) {
        find<QComboBox>(linkTest, "role")->setCurrentIndex(role);
        find<QCheckBox>(linkTest, "continuous")->setChecked(true);
        auto* start = find<QAbstractButton>(linkTest, "start");
        QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(6, start->height() / 2));
        ASSERT_TRUE(linkTest.running());
    }

    std::string note(app::LinkTestWindow& linkTest) {
        return find<QLabel>(linkTest, "note")->text().toStdString();
    }
};

TEST_F(LinkTestWindowTest, EveryFormLabelWithAMnemonicHasItsFieldAsBuddy) {
    app::LinkTestWindow* linkTest = openLinkTest();
    const std::pair<const char*, const char*> rows[] = {
        {"&Rolle:", "role"},
        {"&Länge:", "length"},
        {"&Anzahl:", "count"},
        {"&Pause:", "pause"},
        {"&Umschaltpause (Echo):", "turnaround"},
    };
    QMap<QString, QWidget*> buddies;
    for (QLabel* label : linkTest->findChildren<QLabel*>())
        buddies[label->text()] = label->buddy();
    for (auto [text, field] : rows) {
        ASSERT_TRUE(buddies.contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(buddies[QString::fromUtf8(text)], find<QWidget>(*linkTest, field)) << text;
    }
    for (auto [text, buddy] : buddies.asKeyValueRange())
        EXPECT_TRUE(!text.contains(QLatin1Char('&')) || buddy)
            << text.toStdString() << " would show its ampersand";
}

// While nothing arrives, the window wakes for the elapsed time at most once a second, and the
// engine for nothing before its idle timeout; the far end sends nothing.
TEST_F(LinkTestWindowTest, AStationWaitingForFramesLeavesTheProcessAsleep) {
    connectPort();
    app::LinkTestWindow* linkTest = openLinkTest();
    for (Role role : {kReceiver, kEcho}) {
        SCOPED_TRACE(role);
        startTest(*linkTest, role);
        auto* plot = find<app::LinkTestPlot>(*linkTest, "plot");
        ASSERT_TRUE(waitUntil([&] { return plot->sampleCount() > 0; }))
            << "the view shows the test once it has started";
        WakeCounter counter(*linkTest, *plot);
        const int windowMs = 3000;  // the time over which the wake-ups are counted
        QEventLoop loop;
        QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
        loop.exec();
        const int limit = 2 * windowMs / 1000 + 1;
        for (auto [timer, count] : counter.timers.asKeyValueRange())
            EXPECT_LE(count, limit) << timer.toStdString();
        EXPECT_LE(counter.paints, limit) << "plot repaints";
        EXPECT_TRUE(linkTest->running());

        find<QAbstractButton>(*linkTest, "stop")->click();
        EXPECT_FALSE(linkTest->running());
        EXPECT_EQ(note(*linkTest), "Test beendet.");
        // Kept in the run archive (the build's, as the tests' XDG_DATA_HOME says).
        EXPECT_TRUE(find<QLabel>(*linkTest, "keptNote")
                        ->text()
                        .startsWith(QStringLiteral("Gespeichert als Messreihe Nr. ")))
            << find<QLabel>(*linkTest, "keptNote")->text().toStdString();
    }
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();
}

// The port goes away under a running test: the test ends at once, unfinished and saying why, and
// the main window takes its own path for it and has its port's events back.
TEST_F(LinkTestWindowTest, ALostDeviceOrAClosedPortEndsTheTestAtOnce) {
    struct Case {
        Role role;
        bool lose;  // else the user disconnects
        const char* note;
        const char* info;
        const char* outcome;
    };
    const Case cases[] = {
        {kReceiver, true, "Verbindung verloren: Test abgebrochen.",
         "COM1 Verbindung verloren: das Gerät ist weg", "Gerät verloren"},
        {kSender, true, "Verbindung verloren: Test abgebrochen.",
         "COM1 Verbindung verloren: das Gerät ist weg", "Gerät verloren"},
        {kEcho, false, "Verbindung getrennt: Test abgebrochen.", "Verbindung getrennt",
         "abgebrochen"},
    };
    app::LinkTestWindow* linkTest = openLinkTest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note + std::to_string(c.role));
        fake = std::make_shared<testsupport::FakeDevice>();
        fake->setModemBits(comm::MS_CTS_ON);
        window->port().setDeviceOpener(fake->opener());
        connectPort();
        startTest(*linkTest, c.role);
        if (c.role == kSender) {
            ASSERT_TRUE(waitUntil([&] { return !fake->written().empty(); }));
        }

        c.lose ? fake->loseDevice() : click("Btrennen");
        ASSERT_TRUE(waitUntil([&] { return !linkTest->running(); }));
        EXPECT_EQ(note(*linkTest), c.note);
        EXPECT_EQ(find<QLabel>(*linkTest, "outcomeValue")->text().toStdString(), c.outcome);
        EXPECT_FALSE(linkTest->engine()->finished());
        EXPECT_TRUE(radio("Btrennen")->isChecked());
        EXPECT_EQ(info().toStdString(), c.info);
        EXPECT_FALSE(window->port().isPortOpen());
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty())
            << window->statusBar()->currentMessage().toStdString();

        // The main window has its port's events back: what arrives shows in its receive pane.
        fake = std::make_shared<testsupport::FakeDevice>();
        window->port().setDeviceOpener(fake->opener());
        connectPort();
        fake->receive("ok");
        EXPECT_TRUE(waitUntil([&] { return lines("MRx") == QStringList{"ok"}; }))
            << lines("MRx").join("|").toStdString();
        click("Btrennen");
        pane("MRx")->clearText();
    }
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();
    EXPECT_EQ(log.beeps, 0);
}

// A receiver shows sent and the PER as lower bounds ("≥") until the sender's end-of-test total
// has come, and then the figures the total gives, with the outcome.
TEST_F(LinkTestWindowTest, AReceiverMarksItsPerALowerBoundUntilTheEndFrameCame) {
    connectPort();
    app::LinkTestWindow* linkTest = openLinkTest();
    startTest(*linkTest, kReceiver);
    auto figure = [&](const char* name) {
        return find<QLabel>(*linkTest, name)->text().toStdString();
    };
    std::vector<std::uint8_t> frames;
    for (std::uint32_t sequence : {0u, 2u}) {
        const auto frame = eval::encodeDataFrame(sequence, 16);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    fake->receive(frames);
    EXPECT_TRUE(waitUntil([&] { return figure("goodValue") == "2"; }));
    EXPECT_TRUE(waitUntil([&] { return figure("perValue") == "≥ 33.33 % (schlecht)"; }))
        << figure("perValue");
    EXPECT_EQ(figure("sentValue"), "≥ 3");
    EXPECT_EQ(figure("outcomeValue"), "läuft");

    const auto end = eval::encodeEndFrame(4);
    fake->receive(std::vector<std::uint8_t>(end.begin(), end.end()));
    ASSERT_TRUE(waitUntil([&] { return !linkTest->running(); }));
    EXPECT_EQ(figure("perValue"), "50.00 % (schlecht)");
    EXPECT_EQ(figure("sentValue"), "4");
    EXPECT_EQ(figure("outcomeValue"), "abgeschlossen");
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();
}

}  // namespace
}  // namespace guitest
