// Choosing what COM1 and COM2 lead to: the port settings dialog, the kept choice, the COM
// buttons' hints, and what the window says when connecting fails.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>

#include "com_ports.h"
#include "main_window_fixture.h"
#include "port_settings_dialog.h"

namespace guitest {
namespace {

// Builds the port records that replace a search of the machine; a record counts as USB exactly
// when it has a stable name. The fixture puts them behind a ComPorts object, which turns COM1 or
// COM2 into a device name for the fake's opener and also supplies the window's hints and failure
// reasons. Tests change the list of found ports while the window lives, and check the dialog, the
// settings file and the names that reach the fake.
comm::PortInfo port(const std::string& node, const std::string& product,
                    const std::string& stable = {}) {
    comm::PortInfo info;
    info.node = node;
    info.product = product;
    info.stableName = stable;
    info.usb = !stable.empty();
    return info;
}

class PortSettingsTest : public MainWindowTest {
  public:
    PortSettingsTest() {
        // Connecting goes from the window through ports to the fake, so openedNames() holds the
        // device name that COM1 or COM2 led to, not the COM name.
        window->port().setDeviceOpener(ports->opener(fake->opener()));
        window->setComPorts(ports);
    }

    QStringList listed(app::PortSettingsDialog& dialog, int number) {
        QStringList texts;
        for (int row = 0; row < dialog.portList(number)->count(); ++row)
            texts << dialog.portList(number)->item(row)->text();
        return texts;
    }
    void accept(app::PortSettingsDialog& dialog) {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    /// The status bar's message as shown beside its fixed text; empty when none is shown.
    QString statusNote() {
        auto* note = control<QLabel>("StatusNote");
        return note->isVisible() ? note->text() : QString();
    }
    // Sends the tooltip event that hovering would cause and reads the text afterwards, so a hint
    // worked out on demand reflects the ports found at that moment.
    QString hint(const char* button) {
        auto* widget = control<QWidget>(button);
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(widget, &event);
        return widget->toolTip();
    }

    QTemporaryDir directory;
    QSettings settings{directory.filePath("kl550r.ini"), QSettings::IniFormat};
    // Only the USB adapter has a stable name, so the two entries cover both kinds of port.
    std::vector<comm::PortInfo> found = {
        port("/dev/ttyS1", "16550A UART"),
        port("/dev/ttyUSB0", "FT232R USB UART", "/dev/serial/by-id/usb-FTDI_A1-if00-port0")};
    std::array<std::string, 2> commandLine;
    // The search captures this and returns found as it is when called, so a test can add or clear
    // ports later.
    std::shared_ptr<app::ComPorts> ports =
        std::make_shared<app::ComPorts>(commandLine, settings, [this] { return found; });
};

TEST_F(PortSettingsTest, OptionsMenuKeepsItsOriginalEntriesAndGroupsTheToolsOwnAfterThem) {
    QStringList entries;
    for (QAction* action : control<QMenu>("MOptions")->actions())
        entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(entries, QStringList({"clear 'Senden'", "clear 'Empfangen'", "---",
                                    "&Schnittstellen …", "&Linktest …", "&Messreihen …", "---",
                                    "&Zeitachse und Messwerte …", "Sitzungs&protokoll starten …"}))
        << entries.join(" | ").toStdString();
    EXPECT_EQ(control<QAction>("MPorts")->text(), "&Schnittstellen …");
}

TEST_F(PortSettingsTest, ChoicesAreKeptAndShownWhenTheDialogOpensAgain) {
    control<QAction>("MPorts")->trigger();
    auto* dialog = window->findChild<app::PortSettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(listed(*dialog, 1),
              QStringList({"16550A UART - /dev/ttyS1", "FT232R USB UART - /dev/ttyUSB0"}));
    QListWidget* list = dialog->portList(1);
    // An item view receives its mouse events on the viewport, and visualItemRect() is in viewport
    // coordinates, so the click is sent there and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // The row shows /dev/ttyUSB0, but choosing it enters the stable name, which is what gets
    // stored and opened.
    EXPECT_EQ(dialog->deviceField(1)->text(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    dialog->deviceField(2)->setFocus();
    QTest::keyClicks(dialog->deviceField(2), "rfc2217://127.0.0.1:4002");
    accept(*dialog);
    // The accepted dialog has to be gone before the next trigger, or findChild() could return the
    // old one and the kept values would not be proven.
    EXPECT_TRUE(
        waitUntil([&] { return window->findChild<app::PortSettingsDialog*>() == nullptr; }));

    control<QAction>("MPorts")->trigger();
    dialog = window->findChild<app::PortSettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->deviceField(1)->text(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    EXPECT_EQ(dialog->deviceField(2)->text(), "rfc2217://127.0.0.1:4002");
    // Makes a change that rejecting must drop: COM2 still has its address in the file below.
    dialog->deviceField(2)->clear();
    dialog->reject();

    // A second QSettings object on the same file checks what was stored, not what the dialog or
    // ports remember.
    QSettings reread(directory.filePath("kl550r.ini"), QSettings::IniFormat);
    EXPECT_EQ(reread.value("ports/COM1").toString(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    EXPECT_EQ(reread.value("ports/COM2").toString(), "rfc2217://127.0.0.1:4002")
        << "a cancelled dialog changes nothing";

    connectPort();
    EXPECT_EQ(fake->openedNames().back(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
}

TEST_F(PortSettingsTest, TheListFollowsAdaptersPluggedInWhileTheDialogIsOpen) {
    QTemporaryDir watched;
    app::PortSettingsDialog dialog(*ports, window.get(), {watched.path()});
    dialog.show();
    EXPECT_EQ(dialog.portList(2)->count(), 2);
    // The port must be in found before the file appears, because the new file in the watched
    // directory prompts the list to search again. In the other order that search could still
    // return two ports.
    found.push_back(port("/dev/ttyACM0", "Modem", "/dev/serial/by-id/usb-Modem-if00"));
    QFile plugged(watched.filePath("usb-Modem-if00"));
    ASSERT_TRUE(plugged.open(QIODevice::WriteOnly));
    EXPECT_TRUE(waitUntil([&] { return dialog.portList(2)->count() == 3; }));
    EXPECT_EQ(dialog.portList(2)->item(2)->text(), "Modem - /dev/ttyACM0");
}

TEST_F(PortSettingsTest, HintsTellWhatEachPortLeadsTo) {
    // With no choice kept and no command line name, COM1 takes the first port found.
    EXPECT_EQ(hint("BCom1"), "COM1: 16550A UART - /dev/ttyS1 (die 1. gefundene Schnittstelle)");
    ports->keep(2, "rfc2217://127.0.0.1:4002");
    EXPECT_EQ(hint("BCom2"),
              "COM2: rfc2217://127.0.0.1:4002 (unter Options › Schnittstellen gewählt)");
    found.clear();
    EXPECT_EQ(hint("BCom1"), "COM1: keine serielle Schnittstelle gefunden");
    commandLine[0] = "/dev/pts/9";
    // A new object is built with the name given. It describes COM1 by that name even though found
    // is empty.
    app::ComPorts fromCommandLine(commandLine, settings, [this] { return found; });
    EXPECT_EQ(fromCommandLine.describe(1), "COM1: /dev/pts/9 (von der Kommandozeile)");
}

TEST_F(PortSettingsTest, AFailedConnectKeepsTheInfoLineAndGivesTheReasonUntilAConnectWorks) {
    found.clear();
    click("Bverbinden");
    EXPECT_EQ(info(), "COM1 kann nicht geöffnet werden");
    // With no port found, ports fails the connect by itself and the fake's opener is never
    // reached.
    EXPECT_TRUE(fake->openedNames().empty()) << "nothing to open";
    EXPECT_TRUE(statusNote().startsWith("Es wurde keine serielle Schnittstelle gefunden."))
        << statusNote().toStdString();

    found.push_back(port("/dev/ttyUSB0", "FT232R USB UART"));
    // Now there is a port to try, so the refusal comes from the fake and the reason names the
    // device.
    fake->setOpenError(EBUSY);
    click("Bverbinden");
    EXPECT_EQ(info(), "COM1 kann nicht geöffnet werden");
    EXPECT_TRUE(statusNote().startsWith("/dev/ttyUSB0 wird ")) << statusNote().toStdString();

    fake->setOpenError(0);
    connectPort();
    EXPECT_EQ(info(), "COM1 Verbindung O.K.");
    EXPECT_TRUE(statusNote().isEmpty());
}

TEST_F(PortSettingsTest, ConnectingShowsAWaitCursorWhileThePortOpens) {
    // Stays empty if no override cursor is set while the port opens, which fails the comparison
    // below.
    std::optional<Qt::CursorShape> during;
    const comm::DeviceOpener open = fake->opener();
    // The cursor can be seen only in the middle of connecting, so the opener is wrapped to note
    // its shape and then pass the call on to the fake.
    window->port().setDeviceOpener(ports->opener([&](const std::string& name, int& error) {
        if (const QCursor* cursor = QApplication::overrideCursor())
            during = cursor->shape();
        return open(name, error);
    }));
    connectPort();
    EXPECT_EQ(during, Qt::WaitCursor);
    // The override must be taken back once the port is open, or the wait cursor would stay for the
    // whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace guitest
