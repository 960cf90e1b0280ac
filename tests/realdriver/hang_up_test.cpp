// A port whose device disappears while open (the driver removes it, as when a USB adapter is
// pulled): onDeviceLost arrives once, and the process does not spin afterwards. The port is
// put back at the end, for the tests after it.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "driver_record.h"
#include "skip_without_driver.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(HangUp, ARemovedDeviceIsReportedLostOnceAndLeavesTheProcessQuiet) {
    REQUIRE_VIRTUAL_UART();
    ASSERT_TRUE(realdriver::uartExists(0));
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    port.setDeviceName(realdriver::uartPath(0));
    port.setMonitorEvents({comm::LineEvent::RxChar, comm::LineEvent::Cts});
    int lost = 0;
    port.onDeviceLost([&](comm::SerialPort&) { ++lost; });
    port.openPort();

    ASSERT_TRUE(realdriver::DriverRecord::unplug(0));
    struct PlugBack {
        ~PlugBack() { realdriver::DriverRecord::plug(0); }
    } plugBack;
    ASSERT_TRUE(mainThread.pumpUntil([&] { return lost > 0; }, 10s));
    const double cpuBefore = processCpuSeconds();
    const auto quietUntil = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < quietUntil)
        mainThread.pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(
            quietUntil - std::chrono::steady_clock::now()));
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    EXPECT_EQ(lost, 1);
    EXPECT_LT(cpuUsed, 0.2) << "the process kept working after the device was lost";
    port.closePort();
}

}  // namespace
