// Settings of the port: the device control block they give, the event mask and the write rules.
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "port_fixture.h"

namespace {

using namespace comm;
using testsupport::PortTest;

// Gives the settings tests their own suite name on the shared port fixture. Tests that loop over
// cases build their own port and device and use only the fixture's main thread.
class Settings : public PortTest {};

TEST_F(Settings, DcbForATableOfSettings) {
    struct Case {
        const char* name;
        std::function<void(SerialPort&)> configure;
        // The whole record is compared, so a setting that leaks into an unrelated field fails the
        // case.
        Dcb expected;
    };
    // The two values after the flags are the flow control limits, a quarter of the read size but
    // at most 1024. The default 4096 gives 1024, 2000 gives 500, 3 gives 0 by integer division,
    // and 1000000 gives 1024 instead of 250000.
    const Case cases[] = {
        {"defaults",
         [](SerialPort&) {},
         {1200, kDcbBinary, 1024, 1024, 8, kNoParity, kOneStopBit, 17, 19, 0, 0, 0}},
        {"main window",
         [](SerialPort& p) { p.setBaudrate(Baudrate::Br9600); },
         {9600, kDcbBinary, 1024, 1024, 8, kNoParity, kOneStopBit, 17, 19, 0, 0, 0}},
        {"odd 7E2 with checking, read size 2000",
         [](SerialPort& p) {
             p.setBaudrate(Baudrate::Br256000);
             p.setParity(Parity::Odd);
             // The parity flag comes from this switch, not from the parity kind: the even parity
             // case further down leaves it off and expects no kDcbParity.
             p.setParityCheck(true);
             p.setDataBits(DataBits::Seven);
             p.setStopBits(StopBits::Two);
             p.buffers().setReadSize(2000);
         },
         {256000, kDcbBinary | kDcbParity, 500, 500, 7, kOddParity, kTwoStopBits, 17, 19, 0, 0, 0}},
        {"every flow flag, read size 3",
         [](SerialPort& p) {
             // Sets the flags together, so two that shared a bit or overwrote each other would
             // show up. DTR and RTS each have one mode at a time; the other modes are covered by
             // the cases below.
             auto& f = p.flowControl();
             f.setOutCtsFlow(true);
             f.setOutDsrFlow(true);
             f.setControlDtr(DtrControl::Handshake);
             f.setControlRts(RtsControl::Toggle);
             f.setXonXoffOut(true);
             f.setXonXoffIn(true);
             f.setDsrSensitivity(true);
             f.setTxContinueOnXoff(true);
             p.setOptions({CommOption::ErrorChar, CommOption::NullStrip});
             p.setParity(Parity::Space);
             p.setStopBits(StopBits::OneAndHalf);
             p.setDataBits(DataBits::Four);
             p.buffers().setReadSize(3);
         },
         {1200,
          kDcbBinary | kDcbOutxCtsFlow | kDcbOutxDsrFlow | kDcbDtrHandshake | kDcbDsrSensitivity |
              kDcbTxContinueOnXoff | kDcbOutX | kDcbInX | kDcbErrorChar | kDcbNull | kDcbRtsToggle,
          0, 0, 4, kSpaceParity, kOne5StopBits, 17, 19, 0, 0, 0}},
        {"enabled lines, user rate, characters, read size 1000000",
         [](SerialPort& p) {
             p.flowControl().setControlDtr(DtrControl::Enabled);
             p.flowControl().setControlRts(RtsControl::Enabled);
             // Setting a user rate is enough to select it; no separate setBaudrate call is needed.
             p.setUserBaudrate(31250);
             p.setParity(Parity::Mark);
             // The five characters get different values, so a swap between them in the record
             // would be seen. They end up as its last fields in the order XON, XOFF, error, EOF,
             // event.
             p.eventChars().setXonChar(1);
             p.eventChars().setXoffChar(2);
             p.eventChars().setErrorChar(3);
             p.eventChars().setEofChar(4);
             p.eventChars().setEventChar(5);
             p.buffers().setReadSize(1000000);
         },
         {31250, kDcbBinary | kDcbDtrEnable | kDcbRtsEnable, 1024, 1024, 8, kMarkParity,
          kOneStopBit, 1, 2, 3, 4, 5}},
        {"rts handshake, even parity",
         [](SerialPort& p) {
             p.flowControl().setControlRts(RtsControl::Handshake);
             p.setParity(Parity::Even);
         },
         {1200, kDcbBinary | kDcbRtsHandshake, 1024, 1024, 8, kEvenParity, kOneStopBit, 17, 19, 0,
          0, 0}},
    };
    for (const auto& c : cases) {
        SerialPort p(mainThread);
        auto device = std::make_shared<testsupport::FakeDevice>();
        p.setDeviceOpener(device->opener());
        // Settings are applied before opening, so they reach the device in the single record
        // written by openPort.
        c.configure(p);
        p.openPort();
        ASSERT_EQ(device->dcbs().size(), 1u) << c.name;
        EXPECT_EQ(device->dcbs()[0], c.expected) << c.name;
        // buildDcb must give the same record that was sent to the device, also while the port is
        // open.
        EXPECT_EQ(p.buildDcb(), c.expected) << c.name;
    }
}

TEST_F(Settings, EventMaskFromMonitoredEvents) {
    // TxEmpty adds its bit 0x04 only with direct writing: the same four events give 0x89 without
    // it and 0x8D with it. Monitoring TxEmpty alone without direct writing therefore leaves an
    // empty mask.
    struct Case {
        LineEvents events;
        bool direct;
        std::uint32_t mask;
    } cases[] = {
        {{LineEvent::Error, LineEvent::RxChar, LineEvent::TxEmpty}, false, 0x0081},
        {{LineEvent::Cts, LineEvent::Error, LineEvent::RxChar, LineEvent::TxEmpty}, false, 0x0089},
        {{LineEvent::Cts, LineEvent::Error, LineEvent::RxChar, LineEvent::TxEmpty}, true, 0x008D},
        {{LineEvent::TxEmpty}, false, 0},
        {{LineEvent::Break, LineEvent::Dsr, LineEvent::Ring, LineEvent::Rlsd, LineEvent::RxFlag,
          LineEvent::PErr, LineEvent::Rx80Full, LineEvent::Event1, LineEvent::Event2},
         false,
         0x1F72},
    };
    for (const auto& c : cases) {
        auto device = std::make_shared<testsupport::FakeDevice>();
        SerialPort p(mainThread);
        p.setDeviceOpener(device->opener());
        p.setMonitorEvents(c.events);
        p.setDirectWrite(c.direct);
        p.openPort();
        EXPECT_EQ(p.eventMask(), c.mask);
        EXPECT_EQ(device->eventMasks(), std::vector<std::uint32_t>{c.mask});
        // An empty mask starts no event monitor, so nothing waits on the device.
        if (c.mask == 0) {
            EXPECT_EQ(device->calls(testsupport::FakeDevice::Op::WaitEvent), 0);
        }
    }
}

TEST_F(Settings, ClosedPortOnlySettingsAreRefusedWhileOpen) {
    port->openPort();
    const std::function<void()> writes[] = {
        [&] { port->setDeviceName("X"); },
        [&] { port->setPortNum(4); },
        [&] { port->setMonitorEvents({LineEvent::Cts}); },
        [&] { port->setDirectWrite(true); },
        [&] { port->setUpdateDcb(false); },
        [&] { port->setBuffers(Buffers()); },
    };
    for (const auto& write : writes) {
        try {
            // Each write has to throw; if it returns, the next line records the failure and the
            // loop goes on to the other settings.
            write();
            ADD_FAILURE() << "accepted while open";
        } catch (const CommError& error) {
            EXPECT_STREQ(error.what(), "Can't perform this operation while port is open");
        }
    }
    // These setters refuse before storing, so the old values are still there. The buffer size
    // below behaves differently: it is stored first and then refused.
    EXPECT_EQ(port->deviceName(), "COM%d");
    EXPECT_EQ(port->portNum(), 0);
    EXPECT_FALSE(port->directWrite());
    EXPECT_TRUE(port->updateDcb());
    EXPECT_TRUE(port->isPortOpen());

    // A size written into the group is refused but kept for the next open.
    EXPECT_THROW(port->buffers().setReadSize(8000), CommError);
    EXPECT_EQ(port->buffers().readSize(), 8000);
    port->buffers().setReadTimeout(5);  // timeouts may change at any time
    port->closePort();
    port->openPort();
    // The refused size of 8000 takes effect at the reopening, next to the unchanged default write
    // size of 2048.
    EXPECT_EQ(fake->queueSizes().back(), std::make_pair(8000u, 2048u));
}

TEST_F(Settings, LineSettingsReachAnOpenDeviceOnlyWhenChanged) {
    port->openPort();
    ASSERT_EQ(fake->dcbs().size(), 1u);
    // These four calls repeat the defaults, so no second record goes to the device.
    port->setParity(Parity::None);
    port->setBaudrate(Baudrate::Br1200);
    port->setStopBits(StopBits::One);
    port->flowControl().setOutCtsFlow(false);
    EXPECT_EQ(fake->dcbs().size(), 1u);

    port->setUserBaudrate(31250);
    EXPECT_EQ(port->baudrate(), Baudrate::User);
    EXPECT_EQ(fake->dcbs().back().baudRate, 31250u);
    port->setBaudrate(Baudrate::Br19200);
    // Choosing a standard rate clears the user rate, so a stale 31250 cannot be left beside it.
    EXPECT_EQ(port->userBaudrate(), 0);
    EXPECT_EQ(fake->dcbs().back().baudRate, 19200u);
    // One record from opening and one from each of the two rate changes.
    ASSERT_EQ(fake->dcbs().size(), 3u);

    // The special characters always rewrite the whole record, even with unchanged values.
    port->eventChars().setEofChar(26);
    EXPECT_EQ(fake->dcbs().back().eofChar, 26);
    EXPECT_EQ(fake->dcbs().back().evtChar, 0);
    EXPECT_EQ(fake->dcbs().back().baudRate, 19200u);
    port->eventChars().setEofChar(26);
    // Both writes of the same EOF character sent a record, which takes the count from 3 to 5.
    EXPECT_EQ(fake->dcbs().size(), 5u);
}

TEST_F(Settings, WithoutUpdateDcbTheRecordIsNeverWritten) {
    // This has to come before openPort, since the setting is refused while the port is open. It
    // suppresses the record written at opening as well as those for later changes.
    port->setUpdateDcb(false);
    port->openPort();
    port->setParity(Parity::Even);
    port->flowControl().setXonXoffIn(true);
    EXPECT_TRUE(fake->dcbs().empty());
}

TEST_F(Settings, RefusedLineSettingsStayStoredAndOpenPortStaysOpen) {
    port->openPort();
    // Set only after opening, because opening writes a record too and would otherwise fail first.
    fake->setFailure(testsupport::FakeDevice::Op::WriteDcb, EINVAL);
    try {
        port->setDataBits(DataBits::Four);
        ADD_FAILURE() << "no error";
    } catch (const CommError& error) {
        // The text after the code is the system's, which differs between Linux and Windows.
        EXPECT_EQ(std::string(error.what()),
                  "Error writing dcb (22), " + comm::systemErrorText(EINVAL));
    }
    // The value is stored before the device is asked and is not rolled back, so after a refusal
    // the port's setting differs from what the device accepted.
    EXPECT_EQ(port->dataBits(), DataBits::Four);
    EXPECT_TRUE(port->isPortOpen());
}

TEST_F(Settings, DeviceNamePatternAndPortNumber) {
    // The default name "COM%d" takes the port number, giving COM2. "COM1" has no placeholder, so
    // the number 2 is ignored.
    port->setPortNum(2);
    port->openPort();
    port->closePort();
    port->setDeviceName("COM1");
    port->openPort();
    port->closePort();
    port->setDeviceName("COM%s");
    EXPECT_THROW(port->openPort(), CommError);
    EXPECT_FALSE(port->isPortOpen());
    // Only two names were passed to the opener: "COM%s" is rejected before any device is opened.
    EXPECT_EQ(fake->openedNames(), (std::vector<std::string>{"COM2", "COM1"}));
}

}  // namespace
