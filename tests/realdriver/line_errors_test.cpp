// Line errors over a real serial driver: characters sent in another line format than the
// port's arrive with the errors a UART reports, onRxChar for the bytes comes before onError
// for their errors, and a break at the far end arrives as onBreak.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/line_types.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "skip_without_driver.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;
using realdriver::LineFormat;
using realdriver::UartEnd;

struct FormatCase {
    const char* name;
    LineFormat sender;
    comm::Baudrate portRate;
    comm::Parity portParity;
    std::uint32_t expectedError;
};

// Test names and ctest show the case by its name.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

const FormatCase kMismatches[] = {
    // Twice the sender's rate: the port samples its stop bit inside the character.
    {"RateTwiceTheSenders", {B9600}, comm::Baudrate::Br19200, comm::Parity::None, comm::CE_FRAME},
    {"HalfTheSendersRate", {B19200}, comm::Baudrate::Br9600, comm::Parity::None, comm::CE_FRAME},
    {"OddParityHeardAsEven",
     {B9600, CS8, LineFormat::Parity::Odd},
     comm::Baudrate::Br9600,
     comm::Parity::Even,
     comm::CE_RXPARITY},
};

class LineErrors : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LineErrors, CharactersInAnotherFormatReachOnRxCharAndThenOnError) {
    REQUIRE_VIRTUAL_UART();
    const FormatCase& format = GetParam();
    comm::PumpedMainThread mainThread;
    UartEnd sender{1, format.sender};
    ASSERT_TRUE(sender.ok());

    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.setBaudrate(format.portRate);
    port.setParity(format.portParity);
    port.setParityCheck(format.portParity != comm::Parity::None);
    port.setMonitorEvents({comm::LineEvent::RxChar, comm::LineEvent::Error});
    std::vector<std::string> events;
    std::int32_t received = 0;
    std::int32_t errors = 0;
    port.onRxChar([&](comm::SerialPort& self, std::int32_t count) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        received += self.readBytes(bytes.data(), count);
        events.emplace_back("rx");
    });
    port.onError([&](comm::SerialPort&, std::int32_t bits) {
        errors |= bits;
        events.emplace_back("error");
    });
    port.openPort();

    sender.writeAll(std::vector<std::uint8_t>(32, 'U'));
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] { return received > 0 && (errors & format.expectedError) != 0; }, 10s))
        << "received " << received << " bytes, error bits " << errors;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "rx") << "each error comes after the bytes it came with";
    EXPECT_EQ(errors & comm::CE_BREAK, 0) << "'U' is not a line held low";
}

INSTANTIATE_TEST_SUITE_P(Mismatches, LineErrors, ::testing::ValuesIn(kMismatches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineBreak, ABreakAtTheFarEndArrivesAsOnBreak) {
    REQUIRE_VIRTUAL_UART();
    comm::PumpedMainThread mainThread;
    UartEnd sender{1};
    ASSERT_TRUE(sender.ok());
    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.setMonitorEvents({comm::LineEvent::Break});
    int breaks = 0;
    port.onBreak([&](comm::SerialPort&) { ++breaks; });
    port.openPort();

    ASSERT_EQ(::tcsendbreak(sender.fd(), 0), 0);
    EXPECT_TRUE(mainThread.pumpUntil([&] { return breaks > 0; }, 10s));
}

}  // namespace
