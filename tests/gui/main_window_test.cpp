// The main window: its start state, connecting and disconnecting, closing, its status line.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cerrno>

#include "com_ports.h"
#include "link_test_window.h"
#include "main_window_fixture.h"

namespace guitest {
namespace {

// Drives a shown main window by clicks, keys and menu actions and checks both what it displays and
// what the fake device recorded. Modem bits, failures or a device loss are set on the fake, then a
// click connects and the info line, radio buttons, panes and port state are compared. A test that
// replaces the fake must also give its opener to the port or build a new window, because the
// existing window still opens the old one. The later fixture adds a port list without entries, for
// messages in the status line.
TEST_F(MainWindowTest, StartsDisconnectedWithEmptyDisabledPanes) {
    EXPECT_EQ(info(), "Verbindung getrennt");
    EXPECT_TRUE(radio("Btrennen")->isChecked());
    EXPECT_EQ(radio("Btrennen")->text(), "Getrennt");
    EXPECT_TRUE(radio("Btrennen")->font().bold());
    EXPECT_FALSE(radio("Bverbinden")->isChecked());
    EXPECT_TRUE(radio("BCom1")->isChecked());
    EXPECT_TRUE(radio("BAuto")->isChecked());
    EXPECT_TRUE(radio("BRTSH")->isChecked());
    for (const char* name : {"MTx", "MRx"}) {
        EXPECT_TRUE(lines(name).isEmpty()) << name;
        EXPECT_TRUE(pane(name)->toPlainText().isEmpty()) << name;
        EXPECT_FALSE(pane(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(control<QGroupBox>("GBCOM")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("GBRTS")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("GBCTS")->isEnabled());
    EXPECT_FALSE(window->port().isPortOpen());
    // The fake records the names it is asked to open, so an empty list shows that starting up
    // touched no device.
    EXPECT_TRUE(fake->openedNames().empty());
}

TEST_F(MainWindowTest, HasTheFixedClientAreaCaptionAndStatusText) {
    const int menuHeight = window->menuBar()->height();
    // The menu's height depends on the style and font and is measured. The rest is fixed: 325 for
    // the central widget plus 19 for the status bar gives 344.
    EXPECT_EQ(window->size(), QSize(788, menuHeight + 344));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->centralWidget()->geometry(), QRect(0, menuHeight, 788, 325));
    EXPECT_EQ(window->statusBar()->geometry(), QRect(0, menuHeight + 325, 788, 19));
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("KL-550-R   Evaluation-Tool    " KL550R_HOMEPAGE_HOST));
    EXPECT_EQ(control<QLabel>("StatusText")->text(),
              "  9600 Baud ; 1 Start ; 8 Data ; 1 Stop ; no Parity ;  used Pins: RxD / TxD / "
              "RTS / CTS");
    QStringList menu;
    for (QAction* action : window->menuBar()->actions())
        menu << action->text();
    EXPECT_EQ(menu, QStringList({"&Datei", "&Options", " ", "&Help"}));
}

TEST_F(MainWindowTest, ConnectOpensThePortWithTheFixedLineSettingsAndShowsCts) {
    struct Case {
        std::uint32_t modemBits;
        const char* selectedCts;
    };
    // The indicator is the inverse of the modem bit: no bit selects BCTSH, MS_CTS_ON selects
    // BCTSL. Running both rounds on one window also proves that it can connect again after a
    // disconnect.
    for (const Case& c : {Case{0, "BCTSH"}, Case{comm::MS_CTS_ON, "BCTSL"}}) {
        fake->setModemBits(c.modemBits);
        connectPort();
        // The list grows with each round, so the newest name is at its back.
        EXPECT_EQ(fake->openedNames().back(), "COM1");
        EXPECT_EQ(info(), "COM1 Verbindung O.K.");
        EXPECT_TRUE(radio(c.selectedCts)->isChecked());
        EXPECT_EQ(radio("Bverbinden")->text(), "Verbunden");
        EXPECT_TRUE(radio("Bverbinden")->font().bold());
        EXPECT_EQ(radio("Btrennen")->text(), "trennen");
        EXPECT_FALSE(radio("Btrennen")->font().bold());
        EXPECT_FALSE(control<QGroupBox>("GBCOM")->isEnabled());
        EXPECT_TRUE(control<QGroupBox>("GBCOM")->isFlat());
        EXPECT_TRUE(pane("MTx")->isEnabled());
        EXPECT_TRUE(pane("MRx")->isEnabled());
        EXPECT_EQ(window->focusWidget(), pane("MTx"));
        EXPECT_FALSE(control<QGroupBox>("GBRTS")->isEnabled()) << "Auto mode keeps RTS locked";

        // Stops the test here if no settings were written, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(fake->dcbs().empty());
        const comm::Dcb dcb = fake->dcbs().back();
        EXPECT_EQ(dcb.baudRate, 9600u);
        EXPECT_EQ(dcb.byteSize, 8);
        EXPECT_EQ(dcb.parity, comm::kNoParity);
        EXPECT_EQ(dcb.stopBits, comm::kOneStopBit);
        // An exact comparison, not a bit test: an additional flag, such as one for flow control,
        // fails it.
        EXPECT_EQ(dcb.flags, comm::kDcbBinary) << "no flow control, DTR and RTS disabled";
        EXPECT_TRUE(fake->escapes().empty()) << "connecting leaves RTS alone";

        click("Btrennen");
        EXPECT_TRUE(fake->isClosed());
        EXPECT_EQ(info(), "Verbindung getrennt");
        EXPECT_TRUE(control<QGroupBox>("GBCOM")->isEnabled());
        EXPECT_FALSE(pane("MTx")->isEnabled());
        EXPECT_TRUE(radio(c.selectedCts)->isChecked()) << "the indicator keeps its last value";
        // Both rounds share this fake, which the disconnect has just closed, so it is reopened
        // before the next connect.
        fake->reopen();
    }
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST_F(MainWindowTest, FailedConnectBeepsAndNamesThePort) {
    struct Case {
        const char* what;
        std::function<void(testsupport::FakeDevice&)> breakDevice;
        bool deviceOpened;
    };
    // The cases fail at successive points of connecting: at the open itself, when the line
    // settings are written, and when CTS is read. In the last two the device is already open, so
    // the failed connect has to close it again.
    const Case cases[] = {
        {"missing device", [](auto& f) { f.setOpenError(ENOENT); }, false},
        {"line settings refused", [](auto& f) { f.setFailure(Op::WriteDcb, EIO); }, true},
        {"CTS unreadable", [](auto& f) { f.setFailure(Op::ModemStatus, EIO); }, true},
    };
    click("BCom2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = std::make_shared<testsupport::FakeDevice>();
        window->port().setDeviceOpener(fake->opener());
        c.breakDevice(*fake);
        // The log counts beeps over the whole test, so each case compares with the count just
        // before its click: the third case goes from 2 to 3.
        const int beeps = log.beeps;
        click("Bverbinden");
        EXPECT_EQ(log.beeps, beeps + 1);
        EXPECT_EQ(info(), "COM2 kann nicht geöffnet werden");
        EXPECT_TRUE(radio("Btrennen")->isChecked());
        EXPECT_EQ(radio("Btrennen")->text(), "Getrennt");
        EXPECT_TRUE(control<QGroupBox>("GBCOM")->isEnabled());
        EXPECT_FALSE(pane("MTx")->isEnabled());
        EXPECT_FALSE(window->port().isPortOpen());
        // A device that never opened has nothing to close, so the first case skips this check.
        if (c.deviceOpened) {
            EXPECT_TRUE(fake->isClosed());
        }
    }
    EXPECT_TRUE(log.errors.isEmpty()) << "the failure itself is not shown";

    click("BCom1");
    // The fake is still the one from the last case. Its modem status failure is cleared with error
    // 0 and the closed device reopened; without the first step, this connect would fail as well.
    fake->setFailure(Op::ModemStatus, 0);
    fake->reopen();
    connectPort();
    EXPECT_EQ(info(), "COM1 Verbindung O.K.") << "a good connect clears the failure text";
    click("Btrennen");
    EXPECT_EQ(info(), "Verbindung getrennt");
}

TEST_F(MainWindowTest, ChoosingTheCurrentStateAgainDoesNothing) {
    // Marks that the handlers would overwrite show whether they ran.
    control<QGroupBox>("GBCOM")->setEnabled(false);
    // A real disconnect enables GBCOM, so the box staying disabled shows that the click on the
    // already checked button ran no handler.
    click("Btrennen");
    EXPECT_FALSE(control<QGroupBox>("GBCOM")->isEnabled());
    control<QGroupBox>("GBCOM")->setEnabled(true);

    connectPort();
    click("Bverbinden");
    // A second run of the connect handler would have asked the opener again and left two names
    // here.
    EXPECT_EQ(fake->openedNames().size(), 1u);
    EXPECT_TRUE(window->port().isPortOpen());
}

TEST_F(MainWindowTest, EveryWayOfClosingTheWindowClosesThePort) {
    const std::pair<const char*, std::function<void(MainWindowTest&)>> ways[] = {
        {"ENDE", [](MainWindowTest& t) { t.click("Button2"); }},
        {"&Beenden", [](MainWindowTest& t) { t.control<QAction>("Beenden1")->trigger(); }},
        {"close box", [](MainWindowTest& t) { t.window->close(); }},
    };
    for (const auto& [way, closeWindow] : ways) {
        SCOPED_TRACE(way);
        fake = std::make_shared<testsupport::FakeDevice>();
        // Each way starts from a new window and a new fake, so the closed state left by the
        // previous way can't satisfy the checks. Assigning the member also destroys the previous
        // window.
        window = std::make_unique<app::MainWindow>(fake->opener(), log.hooks());
        window->show();
        connectPort();
        closeWindow(*this);
        // Closing hides the window without deleting it, so its port and labels can still be read
        // below.
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->port().isPortOpen());
        EXPECT_TRUE(fake->isClosed());
        EXPECT_EQ(info(), "Verbindung getrennt");
    }
}

TEST_F(MainWindowTest, DestroyingTheWindowWhileConnectedClosesThePort) {
    fake->setModemBits(comm::MS_CTS_ON);
    connectPort();
    type("abc");
    fake->receive("xyz");
    // The window goes while typed and received text may still be in progress. The test shares
    // ownership of the fake, so the device can be inspected afterwards, but window is null from
    // here on.
    window.reset();
    EXPECT_TRUE(fake->isClosed());
}

TEST_F(MainWindowTest, ADeviceThatIsGoneDisconnectsCalmlyAndSaysSo) {
    click("BCom2");
    connectPort();
    // The text arrives before the loss and no wait stands between them, so the window must still
    // deliver "last" to the receive pane when it notices that the device is gone.
    fake->receive("last");
    fake->loseDevice();
    ASSERT_TRUE(waitUntil([&] { return radio("Btrennen")->isChecked(); }));
    EXPECT_EQ(info(), "COM2 Verbindung verloren: das Gerät ist weg");
    EXPECT_FALSE(window->port().isPortOpen());
    EXPECT_TRUE(fake->isClosed());
    EXPECT_TRUE(control<QGroupBox>("GBCOM")->isEnabled());
    EXPECT_FALSE(pane("MTx")->isEnabled());
    EXPECT_EQ(lines("MRx"), QStringList({"last"})) << "what came before the loss is shown";
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();
    EXPECT_EQ(log.beeps, 0);

    // The lost device is replaced in the same window, which still has COM2 selected, to show that
    // the loss leaves the port usable.
    fake = std::make_shared<testsupport::FakeDevice>();
    window->port().setDeviceOpener(fake->opener());
    connectPort();
    EXPECT_EQ(info(), "COM2 Verbindung O.K.");
}

// A window that knows its ports (none found), so that a failed connect has a reason to give.
class StatusLineTest : public MainWindowTest {
  public:
    // The base constructor has already shown the window, and the members below are initialised
    // before this body runs, so ports is ready to be handed over.
    StatusLineTest() { window->setComPorts(ports); }

    QLabel* fixedText() { return control<QLabel>("StatusText"); }
    QLabel* note() { return control<QLabel>("StatusNote"); }
    // Takes the area in the status bar's own coordinates and returns its pixels, so that two
    // states can be compared by what is drawn and not just by widget properties.
    QImage shown(const QRect& area) { return window->statusBar()->grab(area).toImage(); }

    // Expects an open port. An echo station set to continuous keeps waiting for frames, so the
    // test stays running until stopLinkTest() ends it.
    void startLinkTest() {
        control<QAction>("MLinkTest")->trigger();
        auto* linkTest = control<app::LinkTestWindow>("LinkTestWindow");
        find<QComboBox>(*linkTest, "role")->setCurrentIndex(1);  // echo
        find<QCheckBox>(*linkTest, "continuous")->setChecked(true);
        find<QAbstractButton>(*linkTest, "start")->click();
        ASSERT_TRUE(linkTest->running());
    }
    void stopLinkTest() {
        auto* linkTest = control<app::LinkTestWindow>("LinkTestWindow");
        find<QAbstractButton>(*linkTest, "stop")->click();
        ASSERT_TRUE(waitUntil([&] { return !linkTest->running(); }));
    }

    QTemporaryDir directory;
    QSettings settings{directory.filePath("kl550r.ini"), QSettings::IniFormat};
    // Both command line names are empty and the search finds nothing.
    std::shared_ptr<app::ComPorts> ports = std::make_shared<app::ComPorts>(
        std::array<std::string, 2>{}, settings, [] { return std::vector<comm::PortInfo>{}; });
};

// Every kind of message shows in a field of its own beside the fixed text, which stays as it
// was; a message that has had its time goes, and the status line looks as before it came.
TEST_F(StatusLineTest, MessagesShowBesideTheFixedTextAndLeaveItAsItWas) {
    struct Case {
        const char* what;
        std::function<void(StatusLineTest&)> show;
        QString message;  // the start of it
        // Ends the message, or none when it goes by itself after a while.
        std::function<void(StatusLineTest&)> end;
    };
    // The cases share one window and run in order. The first two disconnect in their end step so
    // that the next can connect; the last stays connected, as nothing follows it.
    const Case cases[] = {
        {"failed connect",
         [](StatusLineTest& t) {
             // The window still uses the fake's opener directly, so the fake has to refuse. The
             // reason shown comes from ports, whose search finds nothing.
             t.fake->setOpenError(ENOENT);
             t.click("Bverbinden");
         },
         "Es wurde keine serielle Schnittstelle gefunden.",
         [](StatusLineTest& t) {
             t.fake->setOpenError(0);
             t.connectPort();
             t.click("Btrennen");
         }},
        {"link test running",
         [](StatusLineTest& t) {
             t.connectPort();
             t.startLinkTest();
             // The running link test alone gives no message; the key press in the transmit pane
             // brings it up.
             t.type("x");
         },
         QStringLiteral("Linktest läuft: das Sendefeld nimmt keine Eingaben an."),
         [](StatusLineTest& t) {
             t.stopLinkTest();
             t.click("Btrennen");
         }},
        {"character outside the code page",
         [](StatusLineTest& t) {
             t.connectPort();
             t.type(QString::fromUtf8("Ω"));
         },
         QString::fromUtf8("Das Zeichen \"Ω\" gibt es in Windows-1252 nicht"), nullptr},
    };
    // Text, area and both images are taken before the first message and serve as the reference for
    // all three cases.
    const QString fixed = fixedText()->text();
    // Where the fixed text is drawn; the label may be wider while nothing stands beside it.
    const QRect fixedArea(fixedText()->pos(),
                          QSize(fixedText()->sizeHint().width(), fixedText()->height()));
    const QImage fixedLook = shown(fixedArea);
    const QImage quietLook = shown(window->statusBar()->rect());
    EXPECT_FALSE(note()->isVisible()) << "nothing beside the fixed text while there is no message";
    fake->setModemBits(comm::MS_CTS_ON);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show(*this);
        EXPECT_TRUE(note()->isVisible());
        EXPECT_TRUE(note()->text().startsWith(c.message)) << note()->text().toStdString();
        // QStatusBar normally hides its ordinary widgets while a temporary message shows. The text
        // must therefore appear in StatusNote as well as in currentMessage(), with the fixed label
        // still visible.
        EXPECT_EQ(note()->text(), window->statusBar()->currentMessage());
        EXPECT_EQ(note()->toolTip(), note()->text()) << "the whole of a long message";
        EXPECT_TRUE(fixedText()->isVisible());
        EXPECT_EQ(fixedText()->text(), fixed);
        EXPECT_TRUE(fixedText()->geometry().contains(fixedArea));
        EXPECT_GT(note()->geometry().left(), fixedText()->geometry().right()) << "beside it";
        // Geometry alone would miss a message painted across the label, so the pixels are compared
        // too.
        EXPECT_TRUE(shown(fixedArea) == fixedLook) << "nothing is drawn over the fixed text";

        if (c.end)
            c.end(*this);
        // The long limit is for the message without an end step, which has to time out by itself;
        // waitUntil returns as soon as the note is hidden.
        EXPECT_TRUE(waitUntil([&] { return !note()->isVisible(); }, 20000));
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
        EXPECT_TRUE(shown(window->statusBar()->rect()) == quietLook) << "looks as before";
    }
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("|").toStdString();
}

}  // namespace
}  // namespace guitest
