// Opening and closing the port, its failure paths, lines and the component's message texts.
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "port_fixture.h"

namespace {

// An OS failure's message: the format's text, then the system's text for the code, which
// differs between Linux and Windows.
std::string withSystemText(const std::string& head, int code) {
    return head + comm::systemErrorText(code);
}

using namespace comm;
using testsupport::FakeDevice;
using testsupport::PortTest;

// Turns the outcome into text, so one comparison checks both that a CommError was thrown and what
// it says. Exceptions of other types pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CommError& error) {
        return error.what();
    }
    return "(no error)";
}

// The kind and OS code a failing action raises, for callers that act on them.
std::pair<CommErrorKind, int> kindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CommError& error) {
        return {error.kind(), error.osError()};
    }
    // No error is reported as a pair that none of the expected results use, so an action that
    // wrongly succeeds fails the comparison.
    return {CommErrorKind::Other, -1};
}

// Gives these tests their own suite name; each test gets a fresh port, fake device and main thread
// from the fixture.
class Lifecycle : public PortTest {};

TEST_F(Lifecycle, OpenConfiguresTheDeviceAndRaisesOnOpenOnce) {
    int opened = 0;
    port->onOpen([&](SerialPort& sender) {
        EXPECT_EQ(&sender, port.get());
        EXPECT_TRUE(sender.isPortOpen());
        ++opened;
    });
    port->openPort();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(fake->dcbs().size(), 1u);
    EXPECT_EQ(fake->queueSizes(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4096, 2048}}));
    // Only the read interval is set and the whole record is compared, so a change to any other
    // timeout would show up too.
    CommTimeouts expected;
    expected.readInterval = kMaxTimeout;
    EXPECT_EQ(fake->timeouts(), std::vector<CommTimeouts>{expected});
    EXPECT_EQ(fake->eventMasks(), std::vector<std::uint32_t>{0x81});

    // The second open is refused before it touches anything: the port stays open and onOpen is not
    // raised again.
    EXPECT_EQ(messageOf([&] { port->openPort(); }),
              "Can't perform this operation while port is open");
    EXPECT_TRUE(port->isPortOpen());
    EXPECT_EQ(opened, 1);
    // The workers still run: received bytes are still reported.
    int count = 0;
    port->onRxChar([&](SerialPort&, std::int32_t n) { count = n; });
    // Received bytes reach onRxChar through the main thread, so the test has to pump it before the
    // count can change.
    fake->receive("xy");
    EXPECT_TRUE(pumpUntil([&] { return count == 2; }));
}

TEST_F(Lifecycle, EveryFailedConfigurationStepClosesTheDeviceWithoutOnOpen) {
    struct Case {
        FakeDevice::Op op;
        std::string message;
    } cases[] = {
        {FakeDevice::Op::WriteDcb, withSystemText("Error writing dcb (5), ", EIO)},
        {FakeDevice::Op::SetupQueues, withSystemText("Error initializing buffers (5), ", EIO)},
        {FakeDevice::Op::SetTimeouts, withSystemText("Error setting timeouts (5), ", EIO)},
        {FakeDevice::Op::SetEventMask, withSystemText(" Error setting EventMask (5), ", EIO)},
    };
    // Each case has its own device and port, so a failure set for one configuration step cannot
    // affect another.
    for (const auto& c : cases) {
        auto device = std::make_shared<FakeDevice>();
        SerialPort p(mainThread);
        p.setDeviceOpener(device->opener());
        bool opened = false;
        p.onOpen([&](SerialPort&) { opened = true; });
        // The device opens normally and only the later step fails, so openPort has to undo a
        // device it already holds. The checks below show it closed and onOpen not raised.
        device->setFailure(c.op, EIO);
        EXPECT_EQ(messageOf([&] { p.openPort(); }), c.message);
        EXPECT_FALSE(p.isPortOpen());
        EXPECT_TRUE(device->isClosed());
        EXPECT_FALSE(opened);
    }
}

TEST_F(Lifecycle, UnopenableDeviceGivesTheOsCodeAndText) {
    fake->setOpenError(ENOENT);
    port->setDeviceName("COM9");
    bool opened = false;
    port->onOpen([&](SerialPort&) { opened = true; });
    // The message carries the device name as well as the code; ENOENT is 2 on both platforms.
    EXPECT_EQ(messageOf([&] { port->openPort(); }),
              withSystemText("Unable to open specified device COM9 (2), ", ENOENT));
    EXPECT_FALSE(port->isPortOpen());
    EXPECT_FALSE(opened);
}

TEST_F(Lifecycle, OnOpenFailureIsReportedAndThePortStaysOpen) {
    port->onOpen([](SerialPort&) { throw std::runtime_error("handler failed"); });
    // An exception from onOpen does not reach the caller of openPort. It goes to the main thread's
    // error reports with the port as sender, and the open still counts as successful.
    EXPECT_NO_THROW(port->openPort());
    EXPECT_TRUE(port->isPortOpen());
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{"handler failed"});
    EXPECT_EQ(mainThread.reportSenders(), std::vector<const void*>{port.get()});
}

TEST_F(Lifecycle, CloseStopsTheDeviceAndRaisesOnCloseOncePerOpenPort) {
    int closed = 0;
    port->onClose([&](SerialPort& sender) {
        EXPECT_FALSE(sender.isPortOpen());
        ++closed;
    });
    // Closing a port that is not open does nothing, so onClose is raised once for each real close
    // and not for each call.
    port->closePort();
    EXPECT_EQ(closed, 0);
    port->openPort();
    port->closePort();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(fake->isClosed());
    port->closePort();
    EXPECT_EQ(closed, 1);

    // Reopening rebuilds everything; an onClose failure reaches the caller after the close.
    port->onClose([](SerialPort&) { throw std::runtime_error("close handler"); });
    port->openPort();
    // Unlike onOpen, a failing onClose handler throws out of closePort. The port is already closed
    // by then, so the caller need not close it again.
    EXPECT_THROW(port->closePort(), std::runtime_error);
    EXPECT_FALSE(port->isPortOpen());
    // One record per open: the second open writes the settings again instead of relying on the
    // first.
    EXPECT_EQ(fake->dcbs().size(), 2u);
}

TEST_F(Lifecycle, DestructionClosesThePortAndRaisesOnCloseUnlessTheOwnerTearsDown) {
    for (bool ownerTearsDown : {false, true}) {
        auto device = std::make_shared<FakeDevice>();
        int closed = 0;
        {
            // The inner scope destroys the port before the checks. The counter and the device are
            // declared outside it because the destructor still uses both, through the onClose
            // handler and the closing of the device.
            SerialPort p(mainThread);
            p.setDeviceOpener(device->opener());
            p.onClose([&](SerialPort&) { ++closed; });
            p.openPort();
            // After beginTeardown the destructor still closes the device but no longer calls
            // onClose, so a handler is not run while its owner is going away.
            if (ownerTearsDown)
                p.beginTeardown();
        }
        EXPECT_TRUE(device->isClosed());
        EXPECT_EQ(closed, ownerTearsDown ? 0 : 1);
    }
}

TEST_F(Lifecycle, RtsLineAndModemLines) {
    // The refusal depends on the flow control setting alone and comes even while the port is
    // closed, because in these two modes RTS is not the caller's to set.
    for (RtsControl control : {RtsControl::Handshake, RtsControl::Toggle}) {
        port->flowControl().setControlRts(control);
        EXPECT_EQ(messageOf([&] { port->setRtsLine(true); }),
                  "RTS line updates not allowed when flowcontrol is set to Handshake or Toggle.");
    }
    port->flowControl().setControlRts(RtsControl::Disabled);
    EXPECT_NO_THROW(port->setRtsLine(true));  // closed: nothing to do
    EXPECT_FALSE(port->readModemLine(1));

    port->openPort();
    port->setRtsLine(true);
    port->setRtsLine(false);
    EXPECT_EQ(fake->escapes(),
              (std::vector<EscapeFunction>{EscapeFunction::SetRts, EscapeFunction::ClearRts}));

    fake->setModemBits(MS_CTS_ON | MS_RLSD_ON);
    EXPECT_TRUE(port->readModemLine(1));
    EXPECT_FALSE(port->readModemLine(2));
    EXPECT_FALSE(port->readModemLine(3));
    EXPECT_TRUE(port->readModemLine(4));
    EXPECT_FALSE(port->readModemLine(5));
    EXPECT_FALSE(port->readModemLine(0));

    // Failures are kept per operation, so both can be set at once and each call below meets its
    // own.
    fake->setFailure(FakeDevice::Op::Escape, EIO);
    fake->setFailure(FakeDevice::Op::ModemStatus, ENXIO);
    EXPECT_EQ(messageOf([&] { port->setRtsLine(true); }),
              withSystemText("Error calling comm function (5), ", EIO));
    EXPECT_EQ(messageOf([&] { port->readModemLine(1); }),
              withSystemText("Error reading modem state (6), ", ENXIO));
}

TEST_F(Lifecycle, TransferAndStatusErrorTexts) {
    // With direct writing, the device's failure is thrown by writeByte itself, where messageOf can
    // catch it.
    port->setDirectWrite(true);
    port->openPort();
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->setFailure(FakeDevice::Op::Read, EIO);
    fake->setFailure(FakeDevice::Op::ClearErrors, EIO);
    std::uint8_t byte = 0;
    EXPECT_EQ(messageOf([&] { port->writeByte(1); }), withSystemText("Write error (5), ", EIO));
    EXPECT_EQ(messageOf([&] { port->readByte(byte); }), withSystemText("Read error (5), ", EIO));
    CommStatus status;
    // readStatus and inQueueCount both ask the device through ClearErrors, so one injected failure
    // gives both the same text.
    EXPECT_EQ(messageOf([&] { port->readStatus(status); }),
              withSystemText("Error retrieving statistics (5), ", EIO));
    EXPECT_EQ(messageOf([&] { port->inQueueCount(); }),
              withSystemText("Error retrieving statistics (5), ", EIO));
}

TEST_F(Lifecycle, ErrorsCarryTheirKindAndTheOsCode) {
    using Kind = CommErrorKind;
    fake->setOpenError(EACCES);
    EXPECT_EQ(kindOf([&] { port->openPort(); }), std::make_pair(Kind::Open, EACCES));
    // Code 0 removes the open failure, so the port can be opened further down.
    fake->setOpenError(0);
    port->setDeviceName("COM%s");
    // A bad name pattern is found without asking the system, so the OS code is 0. The same holds
    // for the refusal while open below.
    EXPECT_EQ(kindOf([&] { port->openPort(); }), std::make_pair(Kind::DeviceName, 0));
    port->setDeviceName("COM1");
    port->setDirectWrite(true);
    port->openPort();
    EXPECT_EQ(kindOf([&] { port->setDeviceName("COM2"); }), std::make_pair(Kind::PortOpen, 0));
    // Each operation fails with a different code, so an error that carried another operation's
    // code would be noticed.
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->setFailure(FakeDevice::Op::Read, EBADF);
    fake->setFailure(FakeDevice::Op::ClearErrors, ENXIO);
    fake->setFailure(FakeDevice::Op::Escape, EPERM);
    std::uint8_t byte = 0;
    EXPECT_EQ(kindOf([&] { port->writeByte(1); }), std::make_pair(Kind::Write, EIO));
    EXPECT_EQ(kindOf([&] { port->readByte(byte); }), std::make_pair(Kind::Read, EBADF));
    EXPECT_EQ(kindOf([&] { port->inQueueCount(); }), std::make_pair(Kind::Status, ENXIO));
    EXPECT_EQ(kindOf([&] { port->setRtsLine(true); }), std::make_pair(Kind::LineControl, EPERM));
}

TEST_F(Lifecycle, AutoOpenOpensWhenLoaded) {
    // Auto open is off by default, so the first loaded() leaves the port closed; only the second,
    // with the setting on, opens it.
    port->loaded();
    EXPECT_FALSE(port->isPortOpen());
    port->setAutoOpen(true);
    port->loaded();
    EXPECT_TRUE(port->isPortOpen());
}

}  // namespace
