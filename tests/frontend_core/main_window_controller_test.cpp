// The main window's behaviour once, for both faces: a fake view records what the controller
// shows, a fake device stands for the modem, the handshake's timers run on virtual time.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/line_types.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "fake_device.h"
#include "main_window_controller.h"

namespace {

using app::MainButton;
using app::NoteLifetime;
using std::chrono::milliseconds;

// Encodes each UTF-16 unit in one, two or three bytes, so expected texts can be written as plain
// UTF-8 literals. U+00E4 gives C3 A4: E4 >> 6 is 3, and the low six bits are 24. U+20AC takes the
// last branch and gives E2 82 AC.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// What a face would show, as plain state.
class FakeView : public app::MainWindowView {
  public:
    void check(MainButton button) override { checked.push_back(button); }
    void showConnected(bool on) override { connected = on; }
    void setRtsGroupActive(bool active) override { rtsGroupActive = active; }
    void showCts(bool on) override { cts = on; }
    void setInfoText(const std::string& text) override { info = text; }
    void showNote(const std::string& text, NoteLifetime lifetime) override {
        note = text;
        noteLifetime = lifetime;
    }
    void clearPanes() override {
        transmitPane.clear();
        receivePane.clear();
    }
    void addTransmitted(char16_t c) override { transmitPane += utf8(std::u16string(1, c)); }
    void appendTransmitLine(const std::u16string& line) override {
        // The line break goes in front, so a refusal starts on a new line and characters typed
        // afterwards continue on that same line.
        transmitPane += "\n" + utf8(line);
    }
    void addReceived(const std::u16string& text) override { receivePane += utf8(text); }
    void focusTransmitPane() override { ++focusCount; }
    void beep() override { ++beeps; }
    void setBusy(bool on) override { busy = on; }
    void showError(const std::string& text) override { errors.push_back(text); }

    // Keeps the whole sequence of checked buttons, so a test can look at the last one after the
    // controller has moved the selection back.
    std::vector<MainButton> checked;
    // The flags and panes start with values the controller has to change. A test that finds false
    // or an empty pane has thereby shown that the constructor really set them.
    bool connected = true;
    bool rtsGroupActive = true;
    // Empty means that no CTS state was ever shown, which is different from CTS shown as off.
    std::optional<bool> cts;
    std::string info;
    std::string note;
    NoteLifetime noteLifetime = NoteLifetime::UntilReplaced;
    std::string transmitPane = "untouched";
    std::string receivePane = "untouched";
    int focusCount = 0;
    int beeps = 0;
    bool busy = false;
    std::vector<std::string> errors;
};

class VirtualClock : public app::HandshakeClock {
  public:
    app::HandshakeTime now() const override { return app::HandshakeTime(elapsed); }
    milliseconds elapsed{0};
};

class VirtualTimer : public app::HandshakeTimer {
  public:
    explicit VirtualTimer(const VirtualClock& clock) : clock_(clock) {}
    void restart(milliseconds interval) override {
        active_ = true;
        // Counts from the clock's present value, so advanceTo() has to set the clock before it
        // calls a handler that may restart a timer.
        due_ = clock_.elapsed + interval;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    bool dueBy(milliseconds time) const { return active_ && due_ <= time; }

  private:
    const VirtualClock& clock_;
    bool active_ = false;
    milliseconds due_{0};
};

class MainWindowControllerTest : public ::testing::Test {
  protected:
    MainWindowControllerTest() {
        // The opener goes in before any connect, so the port opens the fake device instead of a
        // real one.
        port.setDeviceOpener(device->opener());
        controller = std::make_unique<app::MainWindowController>(
            port, view, app::HandshakeTimers{sendCheck, rtsRelease}, clock);
        // A fixed text built from the port name lets a test see both that the explainer was asked
        // and which port it was asked about.
        controller->setFailureExplainer(
            [](const std::string& name, const std::exception&) { return "Grund für " + name; });
    }
    ~MainWindowControllerTest() override {
        // The controller was built on the port and the view, so it goes first, and the port is
        // closed while the main thread and the device still exist.
        controller.reset();
        port.closePort();
    }

    // Runs virtual time forward to `time`, firing the timers that fall due on the way.
    void advanceTo(milliseconds time) {
        // Steps through every millisecond, the present one included, so a timer armed by a handler
        // on the way still fires within the same call. A target before the present time does
        // nothing and leaves the clock where it is. The handlers have to stop or restart their
        // timers, or they would be called again at each further step.
        for (milliseconds t = clock.elapsed; t <= time; t += milliseconds(1)) {
            clock.elapsed = t;
            if (sendCheck.dueBy(t))
                controller->sendCheckDue();
            if (rtsRelease.dueBy(t))
                controller->rtsReleaseDue();
        }
    }
    std::vector<comm::EscapeFunction> rtsChanges() const { return device->escapes(); }
    void connect() {
        controller->select(MainButton::Connect);
        // A failed ASSERT leaves only this helper, not the test that called it. The info text is
        // added because it names the port that could not be opened.
        ASSERT_TRUE(controller->isConnected()) << view.info;
    }
    void type(const std::u32string& text) {
        for (char32_t c : text)
            controller->characterTyped(c);
    }
    // Needed wherever an effect arrives through the main thread's queue. Tests assert the result,
    // so a wait that ends without its condition is reported as a failure.
    bool pumpUntil(const std::function<bool()>& done) { return mainThread.pumpUntil(done); }

    // The declaration order matters: the port takes the main thread, the timers take the clock,
    // and the controller, declared last, is destroyed before what it was given.
    std::shared_ptr<testsupport::FakeDevice> device = std::make_shared<testsupport::FakeDevice>();
    comm::PumpedMainThread mainThread;
    comm::SerialPort port{mainThread};
    FakeView view;
    VirtualClock clock;
    VirtualTimer sendCheck{clock};
    VirtualTimer rtsRelease{clock};
    std::unique_ptr<app::MainWindowController> controller;
};

TEST_F(MainWindowControllerTest, OpensDisconnectedOnCom1WithEmptyPanes) {
    // Nothing has been selected yet, so all of this state comes from the controller's constructor.
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.rtsGroupActive);
    EXPECT_EQ(view.info, "Verbindung getrennt");
    EXPECT_EQ(view.transmitPane, "");
    EXPECT_EQ(view.receivePane, "");
    EXPECT_TRUE(controller->isSelected(MainButton::Com1));
    EXPECT_TRUE(controller->isSelected(MainButton::Disconnect));
    EXPECT_TRUE(controller->isSelected(MainButton::Auto));
    EXPECT_FALSE(view.cts.has_value()) << "the indicator keeps its first look until connected";
}

TEST_F(MainWindowControllerTest, ConnectOpensTheChosenPortAndShowsCts) {
    // Set before connecting, so the CTS shown below has to be read during the connect itself.
    device->setModemBits(comm::MS_CTS_ON);
    controller->select(MainButton::Com2);
    connect();
    EXPECT_EQ(device->openedNames(), std::vector<std::string>{"COM2"});
    EXPECT_TRUE(view.connected);
    EXPECT_EQ(view.info, "COM2 Verbindung O.K.");
    EXPECT_EQ(view.focusCount, 1);
    EXPECT_EQ(view.cts, true);
    EXPECT_FALSE(view.busy);

    controller->select(MainButton::Disconnect);
    EXPECT_FALSE(port.isPortOpen());
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.info, "Verbindung getrennt");
}

TEST_F(MainWindowControllerTest, AFailedConnectBeepsNamesThePortAndGivesTheReason) {
    using Op = testsupport::FakeDevice::Op;
    struct Case {
        const char* what;
        std::function<void(testsupport::FakeDevice&)> breakDevice;
    };
    const Case cases[] = {
        {"missing device", [](auto& f) { f.setOpenError(ENOENT); }},
        {"line settings refused", [](auto& f) { f.setFailure(Op::WriteDcb, EIO); }},
        {"CTS unreadable", [](auto& f) { f.setFailure(Op::ModemStatus, EIO); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh device, so the failure set for one case does not carry over into
        // the next.
        device = std::make_shared<testsupport::FakeDevice>();
        port.setDeviceOpener(device->opener());
        c.breakDevice(*device);
        // The view lives through all three cases, so the beeps are compared with the count before
        // the attempt.
        const int beeps = view.beeps;
        // Not the connect() helper, which asserts that the connection succeeds.
        controller->select(MainButton::Connect);
        EXPECT_FALSE(controller->isConnected());
        EXPECT_EQ(view.beeps, beeps + 1);
        EXPECT_EQ(view.info, "COM1 kann nicht geöffnet werden");
        EXPECT_EQ(view.note, "Grund für COM1");
        EXPECT_FALSE(view.busy);
        EXPECT_FALSE(view.connected);
        EXPECT_TRUE(controller->isSelected(MainButton::Disconnect));
        // The face has already marked Connect as pressed, so the controller has to check
        // Disconnect explicitly to bring the buttons back in line with its state.
        EXPECT_EQ(view.checked.back(), MainButton::Disconnect);
    }
    EXPECT_TRUE(view.errors.empty()) << "the failure itself is not shown";

    // The next attempt makes the reason stale, whatever its outcome.
    device = std::make_shared<testsupport::FakeDevice>();
    port.setDeviceOpener(device->opener());
    connect();
    EXPECT_EQ(view.note, "");
    EXPECT_EQ(view.info, "COM1 Verbindung O.K.");
}

TEST_F(MainWindowControllerTest, ALostDeviceDisconnectsAndSaysSoUntilTheNextConnect) {
    connect();
    device->loseDevice();
    // The loss is noticed outside this call and reaches the view through the main thread, so the
    // test pumps until the view has changed.
    ASSERT_TRUE(pumpUntil([&] { return !view.connected; }));
    EXPECT_EQ(view.info, "COM1 Verbindung verloren: das Gerät ist weg");
    EXPECT_TRUE(controller->isSelected(MainButton::Disconnect));
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(MainWindowControllerTest, HandModeDrivesRtsAsChosenAndAutoReleasesIt) {
    connect();
    controller->select(MainButton::Hand);
    EXPECT_TRUE(view.rtsGroupActive);
    controller->select(MainButton::RtsOn);
    controller->select(MainButton::Auto);
    EXPECT_FALSE(view.rtsGroupActive);
    EXPECT_TRUE(controller->isSelected(MainButton::RtsOff));
    // Choosing Hand drives the selected level at once, even though it is off, and choosing Auto
    // resets the selection to off and drives that too.
    const std::vector<comm::EscapeFunction> expected = {
        comm::EscapeFunction::ClearRts,  // Hand: the chosen level, off
        comm::EscapeFunction::SetRts,    // RTS on chosen
        comm::EscapeFunction::ClearRts,  // Auto: off again
    };
    const auto changes = rtsChanges();
    // Without this guard the iterator arithmetic below would start before the beginning of a
    // shorter list.
    ASSERT_GE(changes.size(), expected.size());
    // Only the last three changes are compared, so RTS calls made while connecting do not matter.
    // The round brackets build a vector from the range; braces would build one that holds the two
    // iterators.
    EXPECT_EQ(std::vector(changes.end() - long(expected.size()), changes.end()), expected);
}

TEST_F(MainWindowControllerTest, TypedCharactersGoOutWhileCtsIsOnAndAreRefusedWhileOff) {
    connect();
    device->setModemBits(comm::MS_CTS_ON);
    type(U"ab");
    advanceTo(milliseconds(190));
    // The bytes reach the device asynchronously, so the test waits for both before it looks at the
    // pane.
    ASSERT_TRUE(pumpUntil([&] { return device->written().size() == 2; }));
    EXPECT_EQ(view.transmitPane, "ab");

    device->setModemBits(0);
    type(U"c€");
    // The keys are typed at 190, so with the 190 ms delay the next check falls at 380, inside this
    // advance. CTS is off by then, and both characters are refused together.
    advanceTo(milliseconds(400));
    EXPECT_EQ(view.transmitPane, "ab\n CTS-Fehler; \"c€\" wurde(n) nicht gesendet ");
    // Still the two bytes of "ab", so nothing of the refused text reached the device.
    EXPECT_EQ(device->written().size(), 2u);
}

TEST_F(MainWindowControllerTest, ACharacterOutsideWindows1252IsRefusedWithAShortNote) {
    connect();
    type(U"\u4e00");
    EXPECT_EQ(view.note,
              "Das Zeichen \"\u4e00\" gibt es in Windows-1252 nicht; es wird nicht "
              "gesendet.");
    EXPECT_EQ(view.noteLifetime, NoteLifetime::Short);
    EXPECT_TRUE(controller->pending().empty());
}

TEST_F(MainWindowControllerTest, ReceivedBytesReachTheReceivePaneInWindows1252) {
    connect();
    device->receive(std::vector<std::uint8_t>{'O', 'K', 0x80, 0xE4});
    // The size counts UTF-8 bytes: one each for O and K, three for the euro sign from 0x80 and two
    // for the ä from 0xE4, seven together. Waiting for fewer could end before the last character
    // is there.
    ASSERT_TRUE(pumpUntil([&] { return view.receivePane.size() >= 7; }));
    EXPECT_EQ(view.receivePane, "OK€ä");
}

TEST_F(MainWindowControllerTest, WhileALinkTestHasThePortTypedKeysAreRefused) {
    connect();
    controller->setLinkTestRunning(true);
    EXPECT_EQ(view.note, app::MainWindowController::kLinkTestNote);
    // Cleared by hand, so the next check proves that the refused key shows the note again.
    view.note.clear();
    type(U"x");
    EXPECT_EQ(view.note, app::MainWindowController::kLinkTestNote);
    EXPECT_TRUE(controller->pending().empty());
    // A refused key must not arm the check either, or the handshake would act on the port in the
    // middle of the link test.
    EXPECT_FALSE(sendCheck.isActive());

    controller->setLinkTestRunning(false);
    EXPECT_EQ(view.note, "");
    type(U"x");
    // The same key is accepted once the test has ended, so the refusal leaves no lasting state
    // behind.
    EXPECT_EQ(controller->pending().size(), 1u);
}

TEST_F(MainWindowControllerTest, AFailingRtsCallIsShownNotThrown) {
    connect();
    // Set only after the connect, so the failure hits the RTS raise caused by the key.
    device->setFailure(testsupport::FakeDevice::Op::Escape, EIO);
    EXPECT_NO_THROW(type(U"a"));
    EXPECT_EQ(view.errors.size(), 1u);
}

}  // namespace
