// The Linux side of the two platforms talking (tests/windows/win32app-talks-to-linux): runs the
// simulator in-process, says its modem A's address for kl550r.exe under Wine, and keeps the
// tool's main window (offscreen) on modem B. Once "from windows" has arrived in its receive
// pane it types "from linux". It prints each step and runs until it is ended (SIGTERM) or a
// step misses its deadline (exit 1).
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <cstdio>

#include "com_port_opener.h"
#include "data_pane.h"
#include "gui_test_support.h"
#include "main_window.h"
#include "sim/background_simulator.h"

namespace {

constexpr int kDeadlineMs = 120'000;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    QApplication& application = guitest::application();
    sim::BackgroundSimulator simulator;
    guitest::HookLog log;
    app::MainWindow window(app::comPortOpener(simulator.urlB(), {}), log.hooks());
    window.show();
    say("COM-A: " + simulator.urlA());
    window.findChild<QAbstractButton*>(QStringLiteral("Bverbinden"))->click();
    const QString info = window.findChild<QLabel*>(QStringLiteral("info"))->text();
    if (info != QStringLiteral("COM1 Verbindung O.K.")) {
        say("not connected: " + info.toStdString());
        return 1;
    }
    say("connected");
    auto* transmit = window.findChild<app::DataPane*>(QStringLiteral("MTx"));
    auto* receive = window.findChild<app::DataPane*>(QStringLiteral("MRx"));
    if (!guitest::waitUntil([&] { return receive->lines().join("").contains("from windows"); },
                            kDeadlineMs)) {
        say("nothing from windows: \"" + receive->lines().join("|").toStdString() + "\"");
        return 1;
    }
    say("received: from windows");
    // The other station keeps its RTS on for 200 ms after its last send check, and a modem that
    // transmits hears nothing: answer once it is surely listening again, as a person would.
    QTest::qWait(1000);
    for (char c : std::string("from linux"))
        QTest::keyClick(transmit, c);
    if (!guitest::waitUntil([&] { return transmit->lines().join("").contains("from linux"); },
                            kDeadlineMs)) {
        say("not sent: \"" + transmit->lines().join("|").toStdString() + "\"");
        return 1;
    }
    say("sent: from linux");
    return application.exec();
}
