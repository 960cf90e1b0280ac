// Transfers over a real serial driver: two ports joined by the virtual null-modem cable move
// bytes both ways at once, exactly, at several rates; and a port writing directly reports its
// output empty no earlier than the line could have carried the bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "random_bytes.h"
#include "skip_without_driver.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct RateCase {
    const char* name;
    comm::Baudrate rate;
    speed_t speed;  // the same for the far end's termios
    double bitsPerSecond;
    std::size_t bytes;  // about a second's worth, both ways at once
};

// Test names and ctest show the case by its name.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

const RateCase kRates[] = {
    {"At9600", comm::Baudrate::Br9600, B9600, 9600, 960},
    {"At115200", comm::Baudrate::Br115200, B115200, 115200, 11520},
    {"At460800", comm::Baudrate::User, B460800, 460800, 46080},
};

void configure(comm::SerialPort& port, int uart, const RateCase& rate) {
    port.setDeviceName(realdriver::uartPath(uart));
    port.setBaudrate(rate.rate);
    if (rate.rate == comm::Baudrate::User)
        port.setUserBaudrate(static_cast<std::int32_t>(rate.bitsPerSecond));
    port.buffers().setWriteSize(static_cast<std::int32_t>(rate.bytes));
    port.buffers().setReadSize(static_cast<std::int32_t>(rate.bytes));
    port.buffers().setWriteTimeout(60000);
}

class Transfer : public ::testing::TestWithParam<RateCase> {};

TEST_P(Transfer, BytesArriveExactlyBothWaysAtOnce) {
    REQUIRE_VIRTUAL_UART();
    const RateCase& rate = GetParam();
    comm::PumpedMainThread mainThread;
    comm::SerialPort left(mainThread);
    comm::SerialPort right(mainThread);
    configure(left, 0, rate);
    configure(right, 1, rate);
    std::vector<std::uint8_t> atLeft;
    std::vector<std::uint8_t> atRight;
    left.onRxChar([&](comm::SerialPort& port, std::int32_t count) {
        testsupport::appendAnnounced(port, count, atLeft);
    });
    right.onRxChar([&](comm::SerialPort& port, std::int32_t count) {
        testsupport::appendAnnounced(port, count, atRight);
    });
    left.openPort();
    right.openPort();

    const auto toRight = testsupport::randomBytes(rate.bytes, 1);
    const auto toLeft = testsupport::randomBytes(rate.bytes, 2);
    const auto count = static_cast<std::int32_t>(rate.bytes);
    ASSERT_EQ(left.writeBytes(toRight.data(), count), count);
    ASSERT_EQ(right.writeBytes(toLeft.data(), count), count);
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] { return atLeft.size() >= rate.bytes && atRight.size() >= rate.bytes; }, 60s))
        << "arrived: " << atRight.size() << " and " << atLeft.size() << " of " << rate.bytes;
    EXPECT_TRUE(atRight == toRight) << "left to right";
    EXPECT_TRUE(atLeft == toLeft) << "right to left";
}

TEST_P(Transfer, OutputIsReportedEmptyNoEarlierThanTheWireAllows) {
    REQUIRE_VIRTUAL_UART();
    const RateCase& rate = GetParam();
    comm::PumpedMainThread mainThread;
    realdriver::UartEnd farEnd{1, {rate.speed}};
    ASSERT_TRUE(farEnd.ok());
    comm::SerialPort port(mainThread);
    configure(port, 0, rate);
    // Written directly, onTxEmpty is the device's own transmit-empty event (queued, it says
    // that the transmit worker's buffer has drained into the device).
    port.setDirectWrite(true);
    port.setMonitorEvents({comm::LineEvent::TxEmpty});
    std::vector<Clock::time_point> emptyAt;
    port.onTxEmpty([&](comm::SerialPort&) { emptyAt.push_back(Clock::now()); });
    port.openPort();

    // As much as the kernel's output buffer takes at once, so the queue runs dry only at the end.
    const std::size_t bytes = std::min<std::size_t>(rate.bytes, 2048);
    const auto payload = testsupport::randomBytes(bytes, 3);
    const auto start = Clock::now();
    ASSERT_EQ(port.writeBytes(payload.data(), static_cast<std::int32_t>(bytes)),
              static_cast<std::int32_t>(bytes));
    ASSERT_TRUE(mainThread.pumpUntil([&] { return !emptyAt.empty(); }, 30s));
    // The last character leaves the queue when it starts on the wire: after all before it.
    const double wireSeconds = (bytes - 1) * realdriver::characterSeconds(rate.bitsPerSecond);
    const double reportedAfter = std::chrono::duration<double>(emptyAt.front() - start).count();
    EXPECT_GE(reportedAfter, wireSeconds * 0.98)
        << bytes << " bytes at " << rate.bitsPerSecond << " baud";
    EXPECT_EQ(farEnd.readUpTo(bytes, 30s), payload);
}

INSTANTIATE_TEST_SUITE_P(Rates, Transfer, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
