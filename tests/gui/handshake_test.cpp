// The handshake around typed characters, the RTS and CTS groups, and the data panes.
#include <QAction>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <cerrno>

#include "main_window_fixture.h"

namespace guitest {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Both iterators must come from the same vector, hence the local one. The start is clamped to its
// size, so a position beyond the end gives an empty list instead of an invalid range.
std::vector<EscapeFunction> escapesSince(const testsupport::FakeDevice& fake, std::size_t from) {
    const std::vector<EscapeFunction> all = fake.escapes();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

// Adds access to the two timers behind automatic sending: one runs the check that sends or reports
// the pending characters, the other releases RTS. Most tests type, wait for one of them and
// compare what reached the fake device.
class HandshakeTest : public MainWindowTest {
  public:
    QTimer* sendCheckTimer() { return control<QTimer>("CTSTimer"); }
    QTimer* rtsReleaseTimer() { return control<QTimer>("TxTimer"); }
    // Looks only at the latest command, so it turns false again as soon as a key raises RTS.
    bool rtsReleased() {
        const auto escapes = fake->escapes();
        return !escapes.empty() && escapes.back() == EscapeFunction::ClearRts;
    }
};

// No modem bits are set, so CTS stays off and the check has to report the characters instead of
// sending them.
TEST_F(HandshakeTest, CtsOffReportsWhatWasNotSentAndReleasesRtsAfterTheCheck) {
    connectPort();
    QSignalSpy checks(sendCheckTimer(), &QTimer::timeout);
    QElapsedTimer sinceFirstKey;
    sinceFirstKey.start();
    type("abc");
    EXPECT_EQ(fake->escapes(), std::vector<EscapeFunction>(3, EscapeFunction::SetRts));

    ASSERT_TRUE(waitUntil([&] { return rtsReleased(); }));
    // The send check comes 190 ms after the first key and restarts the 200 ms release.
    EXPECT_GE(sinceFirstKey.elapsed(), 380);
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(lines("MTx"), QStringList({" CTS-Fehler; \"abc\" wurde(n) nicht gesendet "}));
    EXPECT_TRUE(fake->written().empty());
    EXPECT_TRUE(window->pendingTransmit().empty());
    // Three raises, one for each key, and a single release.
    EXPECT_EQ(fake->escapes().size(), 4u);
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST_F(HandshakeTest, CtsOnSendsTypedCharactersAsWindows1252BytesAndEchoesThem) {
    struct Case {
        const char* what;
        std::function<void(HandshakeTest&)> keys;
        std::string written;
        QStringList lines;
        QString shown;
    };
    // The model keeps the control characters themselves while the pane draws pictures for them, so
    // the expected lines and the shown text differ for enter and backspace. The last case sends
    // one byte per character: 0xE4 for ä and 0x80 for €.
    const Case cases[] = {
        {"letters", [](HandshakeTest& t) { t.type("abc"); }, "abc", {"abc"}, "abc"},
        {"enter",
         [](HandshakeTest& t) {
             t.type("a");
             QTest::keyClick(t.pane("MTx"), Qt::Key_Return);
             t.type("b");
         },
         "a\rb",
         {"a", "\rb"},
         QString::fromUtf8("a\n↵b")},
        {"backspace",
         [](HandshakeTest& t) { QTest::keyClick(t.pane("MTx"), Qt::Key_Backspace); },
         "\b",
         {"\b"},
         QString::fromUtf8("␈")},
        {"beyond ASCII",
         [](HandshakeTest& t) { t.type(QString::fromUtf8("ä€")); },
         "\xE4\x80",
         {QString::fromUtf8("ä€")},
         QString::fromUtf8("ä€")},
    };
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one window and one device. The pane is cleared, the spy made anew and
        // the count of written bytes noted, so that each case sees only its own effect.
        control<QAction>("MclearTx")->trigger();
        QSignalSpy checks(sendCheckTimer(), &QTimer::timeout);
        const std::size_t writtenBefore = fake->written().size();
        c.keys(*this);
        ASSERT_TRUE(
            waitUntil([&] { return fake->written().size() == writtenBefore + c.written.size(); }));
        const std::vector<std::uint8_t> written = fake->written();
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + writtenBefore, written.end()),
                  bytes(c.written));
        EXPECT_EQ(checks.count(), 1) << "one send check for keys typed at once";
        EXPECT_EQ(lines("MTx"), c.lines);
        EXPECT_TRUE(waitUntil([&] { return pane("MTx")->toPlainText() == c.shown; }))
            << pane("MTx")->toPlainText().toStdString();
        EXPECT_TRUE(window->pendingTransmit().empty());
        // Waits until the handshake has run out; otherwise its timers would still be running when
        // the next case types.
        ASSERT_TRUE(waitUntil([&] { return rtsReleased(); }));
    }
    EXPECT_TRUE(log.errors.isEmpty());
}

// CTS is on, so only the character itself can be the reason: it is turned down before RTS is
// raised, anything is queued or the check starts.
TEST_F(HandshakeTest, CharacterOutsideWindows1252IsNotSentAndTheUserIsTold) {
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    type(QString::fromUtf8("Ω"));
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QString::fromUtf8("\"Ω\"")));
    EXPECT_TRUE(window->pendingTransmit().empty());
    EXPECT_FALSE(sendCheckTimer()->isActive());
    EXPECT_TRUE(fake->escapes().empty());
}

TEST_F(HandshakeTest, KeysRestartTheRtsReleaseButNotARunningSendCheck) {
    connectPort();
    type("a");
    // The check starts at 190 ms, so 150 ms left means that at least 40 ms have passed and the 200
    // ms release is down to 160 or less.
    ASSERT_TRUE(waitUntil([&] { return sendCheckTimer()->remainingTime() <= 150; }));
    ASSERT_TRUE(rtsReleaseTimer()->isActive());
    ASSERT_LE(rtsReleaseTimer()->remainingTime(), 160);
    type("b");
    // The second key must leave the check on its old course but set the release back to its full
    // time. Both characters then appear in the one report.
    EXPECT_LE(sendCheckTimer()->remainingTime(), 150);
    EXPECT_GT(rtsReleaseTimer()->remainingTime(), 160);
    ASSERT_TRUE(waitUntil([&] { return !lines("MTx").isEmpty(); }));
    EXPECT_EQ(lines("MTx"), QStringList({" CTS-Fehler; \"ab\" wurde(n) nicht gesendet "}));
}

TEST_F(HandshakeTest, HandModeKeepsRtsAloneButStillWaitsForCts) {
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    click("BHand");
    // Choosing hand mode sends a command of its own, so the count is taken after the click and
    // only typing can change it.
    const std::size_t escapes = fake->escapes().size();
    type("h");
    ASSERT_TRUE(waitUntil([&] { return fake->written() == bytes("h"); }));
    EXPECT_FALSE(rtsReleaseTimer()->isActive());
    EXPECT_EQ(fake->escapes().size(), escapes);
}

TEST_F(HandshakeTest, ModeAndRtsButtonsDriveTheLine) {
    struct Case {
        const char* what;
        // `before` prepares the window while it is disconnected and `setUp` once it is connected.
        // Commands are counted from after both, so `expected` lists only what the click on
        // `select` causes.
        std::function<void(HandshakeTest&)> before;  // disconnected
        std::function<void(HandshakeTest&)> setUp;   // connected
        const char* select;
        std::vector<EscapeFunction> expected;
        bool rtsGroupActive;
    };
    // L goes with a raised RTS and H with a released one. Changing to automatic therefore releases
    // the line when L was selected and sends nothing when H was, since RTS is off already.
    const Case cases[] = {
        {"Auto with L selected",
         [](auto&) {},
         [](HandshakeTest& t) {
             t.click("BHand");
             t.click("BRTSL");
         },
         "BAuto",
         {EscapeFunction::ClearRts},
         false},
        {"Auto with H selected",
         [](auto&) {},
         [](HandshakeTest& t) { t.click("BHand"); },
         "BAuto",
         {},
         false},
        {"Hand with L selected",
         [](HandshakeTest& t) { t.radio("BRTSL")->setChecked(true); },
         [](auto&) {},
         "BHand",
         {EscapeFunction::SetRts},
         true},
        {"Hand with H selected",
         [](auto&) {},
         [](auto&) {},
         "BHand",
         {EscapeFunction::ClearRts},
         true},
        {"L by hand",
         [](auto&) {},
         [](HandshakeTest& t) { t.click("BHand"); },
         "BRTSL",
         {EscapeFunction::SetRts},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new device and window, so neither the mode nor the selected level
        // carries over from the one before.
        fake = std::make_shared<testsupport::FakeDevice>();
        window = std::make_unique<app::MainWindow>(fake->opener(), log.hooks());
        window->show();
        c.before(*this);
        connectPort();
        c.setUp(*this);
        const std::size_t from = fake->escapes().size();
        click(c.select);
        EXPECT_EQ(escapesSince(*fake, from), c.expected);
        EXPECT_EQ(control<QGroupBox>("GBRTS")->isEnabled(), c.rtsGroupActive);
        EXPECT_EQ(control<QGroupBox>("GBRTS")->isFlat(), !c.rtsGroupActive);
    }
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST_F(HandshakeTest, HandModeChosenBeforeConnectingUnlocksRtsOnConnect) {
    click("BHand");
    EXPECT_FALSE(control<QGroupBox>("GBRTS")->isEnabled());
    connectPort();
    EXPECT_TRUE(control<QGroupBox>("GBRTS")->isEnabled());
    // Connecting in hand mode with the default level sends no RTS command; it only unlocks the
    // group.
    EXPECT_TRUE(fake->escapes().empty());
}

// The L indicator stands for CTS on and the H indicator for CTS off, the same sense as the RTS
// buttons have.
TEST_F(HandshakeTest, CtsIndicatorFollowsTheModemAtOnce) {
    connectPort();
    EXPECT_TRUE(radio("BCTSH")->isChecked());
    fake->setModemBits(comm::MS_CTS_ON);
    EXPECT_TRUE(waitUntil([&] { return radio("BCTSL")->isChecked(); }));
    fake->setModemBits(0);
    EXPECT_TRUE(waitUntil([&] { return radio("BCTSH")->isChecked(); }));
}

TEST_F(HandshakeTest, ReceivedBytesAppearByTheCarriageReturnRule) {
    connectPort();
    fake->receive("AB\rCD");
    ASSERT_TRUE(waitUntil([&] { return lines("MRx") == QStringList({"AB", "\rCD"}); }));
    EXPECT_TRUE(
        waitUntil([&] { return pane("MRx")->toPlainText() == QString::fromUtf8("AB\n↵CD"); }));

    fake->receive(std::vector<std::uint8_t>{0xE4, '\n', 0x80});
    // Six characters: CR, C, D, ä, LF and €. LF stays inside the line, so there are still two
    // lines. The wait covers bytes that arrive in more than one portion.
    ASSERT_TRUE(waitUntil([&] { return lines("MRx").size() == 2 && lines("MRx")[1].size() == 6; }));
    EXPECT_EQ(lines("MRx")[1], QString::fromUtf8("\rCDä\n€"));
}

TEST_F(HandshakeTest, PanesScrollToTheNewestLine) {
    connectPort();
    const std::string manyLines(60, '\r');
    fake->receive(manyLines + "last");
    ASSERT_TRUE(
        waitUntil([&] { return lines("MRx").size() == 60 && lines("MRx").back() == "\rlast"; }));
    const QScrollBar* scrollBar = pane("MRx")->verticalScrollBar();
    // The bar needs a range first: with a maximum of 0 the comparison below would hold without any
    // scrolling.
    ASSERT_TRUE(waitUntil([&] { return scrollBar->maximum() > 0; }));
    EXPECT_EQ(scrollBar->value(), scrollBar->maximum());
}

// The port reads ahead from the device, so the window's reads come from the port's input queue:
// an announcement whose bytes were already taken adds nothing.
TEST_F(HandshakeTest, AnAnnouncedByteThatIsNoLongerThereAddsNothing) {
    connectPort();
    fake->receive("xyz");
    ASSERT_TRUE(waitUntil([&] { return lines("MRx") == QStringList({"xyz"}); }));
    // Announces three bytes by hand after the window has already read them, so the read finds an
    // empty queue.
    window->bytesReceived(3);
    EXPECT_EQ(lines("MRx"), QStringList({"xyz"}));
}

TEST_F(HandshakeTest, ClearingAPaneLeavesTheOtherAndThePendingBytes) {
    connectPort();
    fake->receive("in");
    ASSERT_TRUE(waitUntil([&] { return !lines("MRx").isEmpty(); }));
    type("out");
    control<QAction>("MclearRx")->trigger();
    EXPECT_TRUE(lines("MRx").isEmpty());
    EXPECT_TRUE(pane("MRx")->toPlainText().isEmpty());
    // Clearing the receive pane must not touch what waits to be sent. With CTS off the three
    // characters stay pending until the send check reports them in the other pane.
    EXPECT_EQ(window->pendingTransmit().size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return !lines("MTx").isEmpty(); }));
    control<QAction>("MclearTx")->trigger();
    EXPECT_TRUE(lines("MTx").isEmpty());
}

// The port is closed before the check is due, and the check still runs. It must then count CTS as
// off although the fake device still has the bit set, and report the character instead of writing
// it.
TEST_F(HandshakeTest, SendCheckAfterDisconnectingReportsCtsOff) {
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    type("q");
    click("Btrennen");
    ASSERT_TRUE(waitUntil([&] { return !lines("MTx").isEmpty(); }));
    EXPECT_EQ(lines("MTx"), QStringList({" CTS-Fehler; \"q\" wurde(n) nicht gesendet "}));
    EXPECT_TRUE(fake->written().empty());
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST_F(HandshakeTest, FailingWriteKeepsTheByteForTheNextCheck) {
    // With room for one byte and the device holding its writes, "a" fills the buffer and "b" finds
    // no place before the short timeout ends. The buffer settings are made before the port is
    // opened.
    window->port().buffers().setWriteSize(1);
    window->port().buffers().setWriteTimeout(20);
    fake->holdWrites(true);
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    type("ab");
    ASSERT_TRUE(waitUntil([&] { return !log.errors.isEmpty(); }));
    EXPECT_EQ(log.errors, QStringList({"Output buffer is full. Please check comm status."}));
    // Only a character that was accepted is echoed and taken off the queue, so "b" is still at the
    // front for another attempt.
    EXPECT_EQ(lines("MTx"), QStringList({"a"}));
    ASSERT_EQ(window->pendingTransmit().size(), 1u);
    EXPECT_EQ(window->pendingTransmit().front(), 'b');

    fake->holdWrites(false);
    ASSERT_TRUE(waitUntil([&] { return fake->written() == bytes("a"); }));
    // A new key starts the next check, which sends the kept "b" before the "c", so the order of
    // typing is preserved.
    type("c");
    ASSERT_TRUE(waitUntil([&] { return fake->written() == bytes("abc"); }));
    EXPECT_EQ(lines("MTx"), QStringList({"abc"}));
    EXPECT_EQ(log.errors.size(), 1);
}

TEST_F(HandshakeTest, FailingRtsRaiseDropsTheCharacter) {
    connectPort();
    // The failure is set after connecting, so opening the port succeeds and the first command to
    // fail is the one that raises RTS for this key.
    fake->setFailure(Op::Escape, EIO);
    type("x");
    ASSERT_EQ(log.errors.size(), 1);
    // The character is not queued when RTS cannot be raised, and no check is left running that
    // could send it later.
    EXPECT_TRUE(window->pendingTransmit().empty());
    EXPECT_FALSE(sendCheckTimer()->isActive());
}

}  // namespace
}  // namespace guitest
