// Opening and closing a port on a real serial driver: the close does not wait for output that
// CTS flow control holds back (the kernel's closing wait is 30 s) and drops it; RTS and DTR are
// off once openPort returns, and the pulse the kernel gives them at open is measured.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "driver_record.h"
#include "skip_without_driver.h"
#include "test_wait.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using realdriver::UartEnd;

TEST(ClosePort, OutputHeldBackByCtsFlowControlIsDroppedAndTheCloseReturnsAtOnce) {
    REQUIRE_VIRTUAL_UART();
    comm::PumpedMainThread mainThread;
    UartEnd farEnd{1};
    ASSERT_TRUE(farEnd.ok());
    farEnd.setRts(false);  // the port's CTS: nothing may go out
    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.flowControl().setOutCtsFlow(true);
    port.openPort();
    const std::vector<std::uint8_t> held(1000, 'x');
    ASSERT_EQ(port.writeBytes(held.data(), 1000), 1000);
    UartEnd observer{0, UartEnd::Observer{}};
    ASSERT_TRUE(observer.ok());
    ASSERT_TRUE(testsupport::waitFor([&] { return observer.outputQueued() == 1000; }))
        << "the transmit worker did not hand the bytes to the driver: " << observer.outputQueued();

    const auto start = Clock::now();
    port.closePort();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 10s) << "the close waited for output CTS held back";

    // Were the bytes still queued in the driver, CTS would now let them out: a second at
    // 9600 baud carries 960 of them.
    farEnd.setRts(true);
    EXPECT_TRUE(farEnd.readUpTo(held.size(), 1s).empty()) << "output was not dropped at close";
}

TEST(OpenPort, RtsAndDtrAreOffOnceOpenReturnsAfterTheKernelsShortPulse) {
    REQUIRE_VIRTUAL_UART();
    comm::PumpedMainThread mainThread;
    UartEnd farEnd{1};
    ASSERT_TRUE(farEnd.ok());
    ASSERT_TRUE(realdriver::DriverRecord::clear()) << "the driver's record cannot be reached";
    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.openPort();
    EXPECT_TRUE(testsupport::waitFor([&] {
        return (farEnd.modemLines() & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD)) == 0;
    })) << "RTS or DTR still on after openPort";

    // The driver's record has the pulse: both lines raised by the kernel's open, then dropped
    // by the port. Its length is what a modem on a real port sees.
    const auto record = realdriver::DriverRecord::read();
    ASSERT_TRUE(record.readable());
    for (const char* line : {"rts", "dtr"}) {
        const auto pulses = record.pulses(0, line);
        ASSERT_LE(pulses.size(), 1u) << line;
        if (pulses.empty())
            continue;  // the kernel leaves the line alone at open
        const double microseconds = pulses.front().count() / 1000.0;
        ::testing::Test::RecordProperty(std::string(line) + "_pulse_us",
                                        std::to_string(microseconds));
        std::printf("%s pulse at open: %.0f us\n", line, microseconds);
        EXPECT_LT(pulses.front(), 1s) << line;
    }
}

}  // namespace
