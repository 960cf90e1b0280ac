// Modem lines over a real serial driver: the far end's RTS and DTR reach the port's onCts,
// onDsr and onRlsd in order, nothing is lost when the lines toggle faster than the port can
// look, and the port's own RTS and DTR reach the far end.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "skip_without_driver.h"
#include "test_wait.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;
using comm::ModemLine;
using realdriver::UartEnd;

struct LineCase {
    const char* name;
    int farLine;         // the far end's output line (TIOCM_RTS or TIOCM_DTR)
    ModemLine portLine;  // the input it drives at the port
    comm::LineEvent event;
    int serial_icounter_struct::*counter;  // the driver's count of its edges
};

// Test names and ctest show the case by its name.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

const LineCase kLines[] = {
    {"RtsToCts", TIOCM_RTS, ModemLine::Cts, comm::LineEvent::Cts, &serial_icounter_struct::cts},
    {"DtrToDsr", TIOCM_DTR, ModemLine::Dsr, comm::LineEvent::Dsr, &serial_icounter_struct::dsr},
    {"DtrToDcd", TIOCM_DTR, ModemLine::Rlsd, comm::LineEvent::Rlsd, &serial_icounter_struct::dcd},
};

class ModemLines : public ::testing::TestWithParam<LineCase> {
  protected:
    void SetUp() override {
        REQUIRE_VIRTUAL_UART();
        ASSERT_TRUE(farEnd_.ok()) << farEnd_.path();
        farEnd_.setLine(TIOCM_RTS | TIOCM_DTR, false);
        port_.setDeviceName(realdriver::uartPath(0));
        port_.setMonitorEvents({GetParam().event});
        auto record = [this](comm::SerialPort& port) {
            seen_.push_back(port.readModemLine(GetParam().portLine));
        };
        port_.onCts(record);
        port_.onDsr(record);
        port_.onRlsd(record);
        port_.openPort();
    }

    comm::PumpedMainThread mainThread_;
    UartEnd farEnd_{1};
    comm::SerialPort port_{mainThread_};
    std::vector<bool> seen_;  // the level each event handler read, in order
};

TEST_P(ModemLines, EveryChangeOfTheFarEndsLineReachesItsHandlerInOrder) {
    const LineCase& line = GetParam();
    std::vector<bool> expected;
    for (int i = 0; i < 40; ++i) {
        const bool on = i % 2 == 0;
        farEnd_.setLine(line.farLine, on);
        expected.push_back(on);
        ASSERT_TRUE(mainThread_.pumpUntil([&] { return seen_.size() >= expected.size(); }, 10s))
            << "change " << i << " never reported";
        EXPECT_EQ(port_.readModemLine(line.portLine), on) << "change " << i;
    }
    EXPECT_EQ(seen_, expected);
}

TEST_P(ModemLines, ToggledFasterThanThePortLooksTheLastLevelStillArrives) {
    const LineCase& line = GetParam();
    // A second descriptor of the port's device reads the driver's counters, the truth about
    // how many edges happened (the owner may open a held device a second time).
    UartEnd observer{0, UartEnd::Observer{}};
    ASSERT_TRUE(observer.ok());
    const int before = observer.counters().*line.counter;
    constexpr int kEdges = 1000;
    for (int i = 0; i < kEdges; ++i)
        farEnd_.setLine(line.farLine, i % 2 == 0);  // ends low, after 500 rising edges
    farEnd_.setLine(line.farLine, true);            // and one more, the last
    const auto edgesCounted = [&] { return observer.counters().*line.counter - before; };
    EXPECT_TRUE(testsupport::waitFor([&] { return edgesCounted() >= kEdges + 1; }));
    EXPECT_EQ(edgesCounted(), kEdges + 1) << "the driver counts every edge";
    ASSERT_TRUE(mainThread_.pumpUntil([&] { return !seen_.empty() && seen_.back(); }, 10s))
        << "the last change (to on) was not reported; events seen: " << seen_.size();
    EXPECT_TRUE(port_.readModemLine(line.portLine));
    EXPECT_LE(seen_.size(), static_cast<std::size_t>(kEdges + 1));
}

INSTANTIATE_TEST_SUITE_P(Lines, ModemLines, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModemLinesOut, ThePortsRtsAndDtrReachTheFarEnd) {
    REQUIRE_VIRTUAL_UART();
    comm::PumpedMainThread mainThread;
    UartEnd farEnd{1};
    ASSERT_TRUE(farEnd.ok());
    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.openPort();
    EXPECT_EQ(farEnd.modemLines() & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD), 0)
        << "RTS and DTR are off once the port is open";
    for (bool on : {true, false, true}) {
        // The far end sees a change as soon as the driver has carried it across the cable.
        port.setRtsLine(on);
        EXPECT_TRUE(testsupport::waitFor([&] {
            return ((farEnd.modemLines() & TIOCM_CTS) != 0) == on;
        })) << "RTS "
            << on;
        port.flowControl().setControlDtr(on ? comm::DtrControl::Enabled
                                            : comm::DtrControl::Disabled);
        const int dtrLines = on ? (TIOCM_DSR | TIOCM_CD) : 0;
        EXPECT_TRUE(testsupport::waitFor([&] {
            return (farEnd.modemLines() & (TIOCM_DSR | TIOCM_CD)) == dtrLines;
        })) << "DTR "
            << on;
    }
}

}  // namespace
