// The main window on a real pseudo-terminal, through the same device opener as the program.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "com_port_opener.h"
#include "gui_test_support.h"
#include "main_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "data_pane.h"

namespace guitest {
namespace {

// Connects the main window to a real terminal device by pressing its radio buttons as a user
// would. COM2 stands for a path that does not exist and must fail with one beep, while COM1 stands
// for the terminal side of a fresh pair and must connect. Bytes written to the controller side
// then have to show up in the receive pane, and closing the window has to close the port. The
// refused attempt comes first, so the connection after it also shows that a failure leaves the
// window usable.
class PtyPair {
  public:
    PtyPair() {
        char name[256] = {};
        EXPECT_EQ(::openpty(&controller_, &terminal_, name, nullptr, nullptr), 0);
        path_ = name;
        // The window opens the terminal side by its path; this end stays closed meanwhile.
        ::close(terminal_);
        terminal_ = -1;
    }
    ~PtyPair() { ::close(controller_); }
    const std::string& path() const { return path_; }
    void send(const std::string& bytes) const {
        EXPECT_EQ(::write(controller_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    int controller_ = -1;
    int terminal_ = -1;
    std::string path_;
};

TEST(MainWindowOnPty, ConnectsReceivesAndReportsAMissingDevice) {
    application();
    PtyPair pty;
    HookLog log;
    app::MainWindow window(app::comPortOpener(pty.path(), "/no/such"), log.hooks());
    window.show();
    auto* info = find<QLabel>(window, "info");

    find<QRadioButton>(window, "BCom2")->setChecked(true);
    find<QRadioButton>(window, "Bverbinden")->setChecked(true);
    EXPECT_EQ(info->text(), "COM2 kann nicht geöffnet werden");
    EXPECT_EQ(log.beeps, 1);
    // After the refusal the choice falls back to disconnected and the port group stays enabled, so
    // another port can be picked.
    EXPECT_TRUE(find<QRadioButton>(window, "Btrennen")->isChecked());
    EXPECT_TRUE(find<QGroupBox>(window, "GBCOM")->isEnabled());

    find<QRadioButton>(window, "BCom1")->setChecked(true);
    find<QRadioButton>(window, "Bverbinden")->setChecked(true);
    ASSERT_EQ(info->text(), "COM1 Verbindung O.K.");
    EXPECT_TRUE(find<QRadioButton>(window, "BCTSH")->isChecked()) << "a pty has no CTS";

    pty.send("AB\rCD");
    // The carriage return opens the second line and stays in its text.
    auto* receivePane = find<app::DataPane>(window, "MRx");
    EXPECT_TRUE(waitUntil([&] { return receivePane->lines() == QStringList({"AB", "\rCD"}); }));

    // close() hides this stack object without destroying it, so port and label can still be read.
    window.close();
    EXPECT_FALSE(window.port().isPortOpen());
    EXPECT_EQ(info->text(), "Verbindung getrennt");
    EXPECT_TRUE(log.errors.isEmpty());
}

}  // namespace
}  // namespace guitest
