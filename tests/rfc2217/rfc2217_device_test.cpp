#include "rfc2217/rfc2217_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "comm/line_types.h"
#include "comm/wait_event.h"
#include "process_stats.h"
#include "scripted_server.h"
#include "test_wait.h"

namespace {

using namespace comm;
using rfc2217test::Bytes;
using rfc2217test::concat;
using rfc2217test::hex;
using rfc2217test::ScriptedServer;
using rfc2217test::text;
using rfc2217test::toHex;

// ser2net's opening burst, as captured.
const Bytes kSer2netGreeting =
    hex("ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c");
// Our requests, then the refusal of ser2net's WILL ECHO, then the two report masks.
const Bytes kClientOpening = hex("ff fb 2c ff fb 00 ff fd 00 ff fb 03 ff fd 03");
const Bytes kEchoRefusal = hex("ff fe 01");
const Bytes kReportMasks = hex("ff fa 2c 0b ff ff ff f0 ff fa 2c 0a 1e ff f0");

std::shared_ptr<Device> openAgainst(ScriptedServer& server, const Bytes& greeting) {
    server.acceptInBackground(greeting);
    auto device = rfc2217::openRfc2217Device(server.url());
    EXPECT_TRUE(server.waitAccepted());
    return device;
}

// Waits for the next batch of events, with a generous bound in case none comes.
std::uint32_t nextEvents(Device& device) {
    WaitEvent stop;
    auto events = std::async(std::launch::async, [&] {
        std::uint32_t bits = 0;
        EXPECT_EQ(device.waitEvent(bits, stop), 0);
        return bits;
    });
    if (events.wait_for(ScriptedServer::kPatience) != std::future_status::ready)
        stop.signal();
    return events.get();
}

// Every call of a device that is gone says so, and keeps saying so.
void expectGone(Device& device) {
    for (int round = 0; round < 2; ++round) {
        WaitEvent stop;
        std::uint32_t events = 0;
        EXPECT_EQ(device.waitEvent(events, stop), comm::kDeviceGone);
        Bytes got(8);
        std::size_t read = 0;
        EXPECT_EQ(device.read(got, read), comm::kDeviceGone);
        std::size_t written = 0;
        EXPECT_EQ(device.write(text("z"), written, 1000, nullptr, true), comm::kDeviceGone);
        EXPECT_EQ(device.escape(EscapeFunction::SetRts), comm::kDeviceGone);
        EXPECT_EQ(device.writeDcb({.baudRate = 9600, .byteSize = 8}), comm::kDeviceGone);
        std::uint32_t bits = 0;
        EXPECT_EQ(device.modemStatus(bits), comm::kDeviceGone);
        CommStatus status;
        EXPECT_EQ(device.clearErrors(status), comm::kDeviceGone);
    }
}

class Rfc2217DeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        device_ = openAgainst(server_, kSer2netGreeting);
        ASSERT_TRUE(device_);
        ASSERT_EQ(toHex(server_.receive(kClientOpening.size() + kEchoRefusal.size() +
                                        kReportMasks.size())),
                  toHex(concat({kClientOpening, kEchoRefusal, kReportMasks})));
    }
    void TearDown() override {
        if (device_)
            device_->close();
    }

    ScriptedServer server_;
    std::shared_ptr<Device> device_;
};

// A server that agrees and then never says or reads anything: no call waits for an answer.
TEST(Rfc2217Device, SilentServerHangsNoCall) {
    ScriptedServer server;
    auto device = openAgainst(server, hex("ff fd 2c"));
    ASSERT_TRUE(device);
    EXPECT_EQ(toHex(server.receive(kClientOpening.size() + kReportMasks.size())),
              toHex(concat({kClientOpening, kReportMasks})));
    Dcb dcb{.baudRate = 9600, .flags = kDcbBinary, .byteSize = 8};
    EXPECT_EQ(device->writeDcb(dcb), 0);
    EXPECT_EQ(device->escape(EscapeFunction::SetRts), 0);
    std::uint32_t bits = 0xFF;
    EXPECT_EQ(device->modemStatus(bits), 0);
    EXPECT_EQ(bits, 0u);  // unknown until the server reports

    // The server reads nothing, so the socket and the queue fill up; the write gives up at
    // its timeout with what was taken.
    const Bytes big(64 * 1024 * 1024, 'x');
    std::size_t written = 0;
    EXPECT_EQ(device->write(big, written, 50, nullptr, true), 0);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());

    // A write without a time limit waits for room without using the processor (neither it nor
    // the reader, which waits for the socket to take more), and ends at the stop signal.
    WaitEvent stop;
    auto blocked = std::async(std::launch::async, [&] {
        std::size_t taken = 0;
        return device->write(big, taken, WaitEvent::kInfinite, &stop, true);
    });
    const double cpuBefore = testsupport::processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    const double cpu = testsupport::processCpuSeconds() - cpuBefore;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    // Waiting costs next to nothing; a thread that spins takes a good part of a processor even
    // on a loaded machine.
    EXPECT_LT(cpu, 0.1 * wall.count()) << "the write or the reader spins on a full socket";
    stop.signal();
    ASSERT_EQ(blocked.wait_for(ScriptedServer::kPatience), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0);
    device->close();
}

TEST_F(Rfc2217DeviceTest, DcbBecomesTheFullSetOfSettings) {
    struct Case {
        const char* name;
        Dcb dcb;
        Bytes wire;
    };
    const Bytes k9600n81 =
        hex("ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 01 ff f0"
            " ff fa 2c 04 01 ff f0");
    const Case cases[] = {
        {"9600 8N1, no flow, lines off",
         {.baudRate = 9600, .flags = kDcbBinary, .byteSize = 8},
         concat({k9600n81, hex("ff fa 2c 05 0e ff f0 ff fa 2c 05 01 ff f0 ff fa 2c 05 09 ff f0"
                               " ff fa 2c 05 0c ff f0")})},
        {"115200 7E2, XON/XOFF both ways, DTR and RTS on",
         {.baudRate = 115200,
          .flags = kDcbBinary | kDcbOutX | kDcbInX | kDcbDtrEnable | kDcbRtsEnable,
          .byteSize = 7,
          .parity = kEvenParity,
          .stopBits = kTwoStopBits},
         hex("ff fa 2c 01 00 01 c2 00 ff f0 ff fa 2c 02 07 ff f0 ff fa 2c 03 03 ff f0"
             " ff fa 2c 04 02 ff f0 ff fa 2c 05 0f ff f0 ff fa 2c 05 02 ff f0"
             " ff fa 2c 05 08 ff f0 ff fa 2c 05 0b ff f0")},
        {"baud 255 and 65535 doubled, 5 bits, odd, 1.5 stop, CTS flow",
         {.baudRate = 0xFFFF00FF,
          .flags = kDcbOutxCtsFlow,
          .byteSize = 5,
          .parity = kOddParity,
          .stopBits = kOne5StopBits},
         hex("ff fa 2c 01 ff ff ff ff 00 ff ff ff f0 ff fa 2c 02 05 ff f0 ff fa 2c 03 02 ff f0"
             " ff fa 2c 04 03 ff f0 ff fa 2c 05 0e ff f0 ff fa 2c 05 03 ff f0"
             " ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0")},
        {"RTS handshake: hardware flow, RTS left to the server",
         {.baudRate = 9600, .flags = kDcbRtsHandshake, .byteSize = 8, .parity = kSpaceParity},
         hex("ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 05 ff f0"
             " ff fa 2c 04 01 ff f0 ff fa 2c 05 0e ff f0 ff fa 2c 05 03 ff f0"
             " ff fa 2c 05 09 ff f0")},
        {"mark parity, DSR flow",
         {.baudRate = 9600, .flags = kDcbOutxDsrFlow, .byteSize = 8, .parity = kMarkParity},
         hex("ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 04 ff f0"
             " ff fa 2c 04 01 ff f0 ff fa 2c 05 0e ff f0 ff fa 2c 05 13 ff f0"
             " ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device_->writeDcb(c.dcb), 0) << c.name;
        EXPECT_EQ(toHex(server_.receive(c.wire.size())), toHex(c.wire)) << c.name;
    }
}

TEST_F(Rfc2217DeviceTest, RefusesWhatTheProtocolCannotSayAndSendsNothing) {
    const Dcb good{.baudRate = 9600, .flags = kDcbBinary, .byteSize = 8};
    auto with = [&](auto change) {
        Dcb dcb = good;
        change(dcb);
        return dcb;
    };
    const Dcb bad[] = {
        with([](Dcb& d) { d.byteSize = 4; }),
        with([](Dcb& d) { d.byteSize = 9; }),
        with([](Dcb& d) { d.baudRate = 0; }),
        with([](Dcb& d) { d.parity = 5; }),
        with([](Dcb& d) { d.stopBits = 3; }),
        with([](Dcb& d) { d.flags |= kDcbDtrHandshake; }),
        with([](Dcb& d) { d.flags |= kDcbRtsToggle; }),
        with([](Dcb& d) { d.flags |= kDcbOutxCtsFlow | kDcbOutX; }),
    };
    for (const Dcb& dcb : bad)
        EXPECT_EQ(device_->writeDcb(dcb), comm::kDeviceBadArgument);
    // The next bytes on the wire are those of a later call: nothing went out for the above.
    ASSERT_EQ(device_->escape(EscapeFunction::SetDtr), 0);
    EXPECT_EQ(toHex(server_.receive(7)), "ff fa 2c 05 08 ff f0");
}

TEST_F(Rfc2217DeviceTest, EscapeDrivesRtsAndDtr) {
    const std::pair<EscapeFunction, const char*> cases[] = {
        {EscapeFunction::SetRts, "ff fa 2c 05 0b ff f0"},
        {EscapeFunction::ClearRts, "ff fa 2c 05 0c ff f0"},
        {EscapeFunction::SetDtr, "ff fa 2c 05 08 ff f0"},
        {EscapeFunction::ClearDtr, "ff fa 2c 05 09 ff f0"},
    };
    for (const auto& [function, wire] : cases) {
        ASSERT_EQ(device_->escape(function), 0);
        EXPECT_EQ(toHex(server_.receive(7)), wire);
    }
    EXPECT_EQ(device_->escape(static_cast<EscapeFunction>(9)), comm::kDeviceBadArgument);
}

TEST_F(Rfc2217DeviceTest, ModemStateReportsSetStatusAndRaiseEvents) {
    ASSERT_EQ(device_->setEventMask(EV_CTS | EV_DSR | EV_RING | EV_RLSD), 0);
    struct Case {
        std::uint8_t report;
        std::uint32_t events;
        std::uint32_t status;
    };
    const Case cases[] = {
        {0x11, EV_CTS, MS_CTS_ON},
        {0xb0, EV_DSR | EV_RLSD, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON},
        {0xb1, EV_CTS, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON},  // a pulse seen only as a change
        {0x40, EV_CTS | EV_DSR | EV_RING | EV_RLSD, MS_RING_ON},
        {0x04, EV_RING, 0},
    };
    for (const Case& c : cases) {
        server_.send(concat({hex("ff fa 2c 6b"), Bytes{c.report}, hex("ff f0")}));
        EXPECT_EQ(nextEvents(*device_), c.events) << int{c.report};
        std::uint32_t status = 0;
        ASSERT_EQ(device_->modemStatus(status), 0);
        EXPECT_EQ(status, c.status) << int{c.report};
    }
}

TEST_F(Rfc2217DeviceTest, LineStateErrorsBecomeErrorBitsOnce) {
    ASSERT_EQ(device_->setEventMask(EV_ERR | EV_BREAK), 0);
    // Transmitter-empty bits are no errors: only the overrun of the second report counts.
    server_.send(hex("ff fa 2c 6a 60 ff f0 ff fa 2c 6a 02 ff f0"));
    EXPECT_EQ(nextEvents(*device_), EV_ERR);
    CommStatus status;
    ASSERT_EQ(device_->clearErrors(status), 0);
    EXPECT_EQ(status.errors, CE_OVERRUN);
    ASSERT_EQ(device_->clearErrors(status), 0);
    EXPECT_EQ(status.errors, 0u);

    server_.send(hex("ff fa 2c 6a 1c ff f0"));
    EXPECT_EQ(nextEvents(*device_), EV_ERR | EV_BREAK);
    ASSERT_EQ(device_->clearErrors(status), 0);
    EXPECT_EQ(status.errors, CE_RXPARITY | CE_FRAME | CE_BREAK);
}

TEST_F(Rfc2217DeviceTest, DataWithFfCrossesBothWays) {
    ASSERT_EQ(device_->setEventMask(EV_RXCHAR | EV_CTS | EV_TXEMPTY), 0);
    std::size_t written = 0;
    ASSERT_EQ(device_->write(text("A\xff"
                                  "B"),
                             written, 1000, nullptr, true),
              0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(toHex(server_.receive(4)), "41 ff ff 42");
    EXPECT_EQ(nextEvents(*device_), EV_TXEMPTY);

    server_.send(hex("ff ff 01 ff ff"));
    EXPECT_EQ(nextEvents(*device_), EV_RXCHAR);
    CommStatus status;
    ASSERT_EQ(device_->clearErrors(status), 0);
    EXPECT_EQ(status.comStat.inQueue, 3u);
    Bytes got(2);
    std::size_t read = 0;
    ASSERT_EQ(device_->read(got, read), 0);
    EXPECT_EQ(toHex(got), "ff 01");

    // The byte left unread raises no second EV_RXCHAR: the next batch holds only CTS.
    server_.send(hex("ff fa 2c 6b 10 ff f0"));
    EXPECT_EQ(nextEvents(*device_), EV_CTS);
    ASSERT_EQ(device_->read(got, read), 0);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(got[0], 0xff);
}

// What a full socket holds up leaves once the server reads again: the reader sends the rest as
// the socket takes more, with no caller to push it.
TEST_F(Rfc2217DeviceTest, OutputHeldUpByAFullSocketLeavesOnceTheServerReads) {
    const Bytes big(16 * 1024 * 1024, 'x');
    std::size_t written = 0;
    ASSERT_EQ(device_->write(big, written, 200, nullptr, true), 0);
    ASSERT_LT(written, big.size()) << "the socket never filled up";
    const Bytes arrived = server_.receive(written);
    EXPECT_EQ(arrived.size(), written);
    EXPECT_EQ(std::count(arrived.begin(), arrived.end(), 'x'), std::ptrdiff_t(arrived.size()));
}

// Whether the server closes its end or resets the connection, the port behind it is gone for
// good: what arrived before the end is still collected, then every call says the device is gone.
TEST_F(Rfc2217DeviceTest, ServerGoingAwayMakesTheDeviceGoneAfterTheLastBytes) {
    ASSERT_EQ(device_->setEventMask(EV_RXCHAR), 0);
    server_.send(text("xy"));
    EXPECT_EQ(nextEvents(*device_), EV_RXCHAR);
    server_.disconnect();
    WaitEvent stop;
    std::uint32_t events = 0;
    EXPECT_EQ(device_->waitEvent(events, stop), comm::kDeviceGone);
    Bytes got(8);
    std::size_t read = 0;
    ASSERT_EQ(device_->read(got, read), 0);
    EXPECT_EQ(read, 2u);
    expectGone(*device_);
}

TEST_F(Rfc2217DeviceTest, ServerResettingMakesTheDeviceGone) {
    server_.reset();
    WaitEvent stop;
    std::uint32_t events = 0;
    EXPECT_EQ(device_->waitEvent(events, stop), comm::kDeviceGone);
    expectGone(*device_);
}

TEST_F(Rfc2217DeviceTest, CloseEndsWaitersAndTheServerSeesItAtOnce) {
    ASSERT_EQ(device_->setEventMask(EV_RXCHAR), 0);
    WaitEvent never;
    std::atomic<bool> aboutToWait = false;
    auto waiting = std::async(std::launch::async, [&] {
        std::uint32_t events = 1;
        aboutToWait = true;
        const int result = device_->waitEvent(events, never);
        return std::make_pair(result, events);
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return aboutToWait.load(); }));
    device_->close();
    ASSERT_EQ(waiting.wait_for(ScriptedServer::kPatience), std::future_status::ready);
    const auto [result, events] = waiting.get();
    EXPECT_TRUE(result == 0 || result == comm::kDeviceClosed) << result;
    EXPECT_EQ(events, 0u);
    // Nothing was left unsent: the connection ends in order, not with a reset.
    EXPECT_EQ(server_.readToEnd(), ScriptedServer::End::Orderly);
    std::uint32_t bits = 0;
    EXPECT_EQ(device_->modemStatus(bits), comm::kDeviceClosed);
    EXPECT_EQ(device_->waitEvent(bits, never), comm::kDeviceClosed);
}

}  // namespace
