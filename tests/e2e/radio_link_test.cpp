// The whole system: two tool windows, each connected to one modem of the simulator, type and
// receive over the simulated radio link.
#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "com_port_opener.h"
#include "data_pane.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "sim/background_simulator.h"

namespace {

using guitest::find;
using guitest::waitUntil;

// A tool window with helpers that drive it by widget name. Each station is given both modem URLs,
// so the COM button clicked in connectTo decides which modem it talks to: a takes BCom1 and b
// takes BCom2.
class Station {
  public:
    Station(const sim::BackgroundSimulator& simulator, guitest::HookLog& log)
        : window(app::comPortOpener(simulator.urlA(), simulator.urlB()), log.hooks()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void click(const char* name) {
        auto* button = find<QAbstractButton>(window, name);
        // A click goes to the widget's centre by default, but a radio button wider than its text
        // does not react there. Six pixels from the left edge, at half height, hits the indicator.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    void connectTo(const char* comButton) {
        click(comButton);
        click("Bverbinden");
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(pane("MTx"), *c);
    }
    app::DataPane* pane(const char* name) { return find<app::DataPane>(window, name); }
    QStringList lines(const char* name) { return pane(name)->lines(); }
    bool selected(const char* name) { return find<QRadioButton>(window, name)->isChecked(); }
    QString info() { return find<QLabel>(window, "info")->text(); }

    app::MainWindow window;
};

class RadioLink : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse. The application must exist before
    // the windows, and the simulator and log must outlive the stations that use them.
    QApplication& app_ = guitest::application();
    sim::BackgroundSimulator simulator;
    guitest::HookLog log;
    Station a{simulator, log};
    Station b{simulator, log};

    // The info texts are read without waiting, so connecting must be complete when the click
    // returns.
    void connectBoth() {
        a.connectTo("BCom1");
        b.connectTo("BCom2");
        ASSERT_EQ(a.info(), "COM1 Verbindung O.K.");
        ASSERT_EQ(b.info(), "COM2 Verbindung O.K.");
    }
    // The lambda returns the counters by value, so the tests compare a copy. Every letter other
    // than 'A' selects modem B.
    sim::ModemCounters countersOf(char modem) {
        return simulator.inspect([modem](sim::Simulator& s) {
            return (modem == 'A' ? s.link().a() : s.link().b()).counters();
        });
    }
};

TEST_F(RadioLink, TextTypedInOneWindowAppearsInTheOther) {
    connectBoth();
    a.type("Hallo");
    QTest::keyClick(a.pane("MTx"), Qt::Key_Return);
    const QStringList expected{"Hallo", "\r"};
    EXPECT_TRUE(waitUntil([&] { return b.lines("MRx") == expected; }))
        << b.lines("MRx").join("|").toStdString();
    EXPECT_EQ(a.lines("MTx"), expected) << "the sender echoes what it sent";
    // Five letters and the carriage return make 6.
    EXPECT_EQ(countersOf('A').sentOnAir, 6u);
    // Auto mode hands RTS back after the send: the sender's modem goes off the air again.
    EXPECT_TRUE(waitUntil([&] {
        return !simulator.inspect([](sim::Simulator& s) { return s.link().a().transmitting(); });
    }));
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("; ").toStdString();
}

TEST_F(RadioLink, TheCtsIndicatorFollowsTheModem) {
    connectBoth();
    EXPECT_TRUE(a.selected("BCTSH"));
    // Manual mode comes first so that the test, not the automatic keying, sets RTS. L is the keyed
    // level and H the idle one, for both RTS and CTS.
    a.click("BHand");
    a.click("BRTSL");
    EXPECT_TRUE(waitUntil([&] { return a.selected("BCTSL"); })) << "CTS after the keying delay";
    a.click("BRTSH");
    EXPECT_TRUE(waitUntil([&] { return a.selected("BCTSH"); }));
}

TEST_F(RadioLink, ASideThatTransmitsItselfLosesWhatTheOtherSends) {
    connectBoth();
    // B keys its transmitter by hand and keeps it keyed: half duplex, it cannot receive.
    b.click("BHand");
    b.click("BRTSL");
    // B must be on the air before A types, or the first characters could still reach it.
    ASSERT_TRUE(waitUntil([&] { return b.selected("BCTSL"); }));
    a.type("abc");
    // One loss for each letter of "abc". Waiting for them gives the empty pane below its meaning:
    // before that, it could be empty because nothing had arrived yet.
    ASSERT_TRUE(waitUntil([&] { return countersOf('B').lostHalfDuplex == 3; }));
    EXPECT_TRUE(b.lines("MRx").isEmpty());
    EXPECT_EQ(a.lines("MTx"), QStringList{"abc"}) << "A did send: its modem granted CTS";
}

TEST_F(RadioLink, DisconnectAndReconnectWork) {
    connectBoth();
    a.click("Btrennen");
    EXPECT_EQ(a.info(), "Verbindung getrennt");
    EXPECT_FALSE(a.window.port().isPortOpen());
    a.connectTo("BCom1");
    ASSERT_EQ(a.info(), "COM1 Verbindung O.K.");
    a.type("x");
    // B stayed connected throughout, so its pane must hold exactly the one character sent after
    // A's reconnect.
    EXPECT_TRUE(waitUntil([&] { return b.lines("MRx") == QStringList{"x"}; }));
}

}  // namespace
