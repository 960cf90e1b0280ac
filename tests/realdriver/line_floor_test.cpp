// The measurement floor over a real driver: kl550r-linktest --calibrate on the virtual UART
// with a loopback plug (/dev/ttyVU4, loaded so by scripts/test-vm), held against the driver's
// own record of each RTS edge, the CTS change it caused, and each byte sent and received.
// The tool stamps before it changes a line and after it sees the answer, so its floor can
// never be below the driver's part; what it adds on top is this PC's own wake-up delay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "command_outcome.h"
#include "driver_record.h"
#include "eval/floor_calibration_store.h"
#include "skip_without_driver.h"
#include "virtual_uart.h"

namespace {

constexpr int kLoopedPort = 4;

double medianOf(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From each event `from` of the port to the first `to` after it, in ms.
std::vector<double> delaysMs(const realdriver::DriverRecord& record, const std::string& from,
                             const std::string& fromValue, const std::string& to,
                             const std::string& toValue) {
    std::vector<double> delays;
    std::int64_t startedAt = -1;
    for (const auto& event : record.events()) {
        if (event.port != kLoopedPort)
            continue;
        if (event.what == from && (fromValue.empty() || event.value == fromValue)) {
            startedAt = event.nanoseconds;
        } else if (event.what == to && (toValue.empty() || event.value == toValue) &&
                   startedAt >= 0) {
            delays.push_back(static_cast<double>(event.nanoseconds - startedAt) / 1e6);
            startedAt = -1;
        }
    }
    return delays;
}

struct TemporaryDirectory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kl550r-floor-" + std::to_string(::getpid()));
    TemporaryDirectory() { std::filesystem::create_directories(path); }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TEST(LineFloorOverDriver, TheLoopbackFloorStandsOnTheDriversOwnRecord) {
    REQUIRE_VIRTUAL_UART();
    if (!realdriver::uartExists(kLoopedPort))
        GTEST_SKIP() << "no " << realdriver::uartPath(kLoopedPort)
                     << ": the driver was loaded without loopback=1";
    ASSERT_TRUE(realdriver::DriverRecord::clear());
    TemporaryDirectory directory;
    const std::string device = realdriver::uartPath(kLoopedPort);
    const auto program =
        testsupport::runCommand(std::string(KL550R_LINKTEST) + " --calibrate --port " + device +
                                " --calibration-dir " + directory.path.string());
    ASSERT_EQ(program.exitCode, 0) << program.output;
    const auto record = realdriver::DriverRecord::read();
    ASSERT_TRUE(record.readable());
    const auto floor = eval::loadFloor(directory.path, eval::identifyPort(device));
    ASSERT_TRUE(floor && floor->lineMs && floor->byteMs) << program.output;

    // Every RTS rise looped back to CTS; the delay from each rise to the CTS change it
    // caused, as the driver applied it.
    const auto ctsRises = std::count_if(
        record.events().begin(), record.events().end(), [](const realdriver::RecordedEvent& event) {
            return event.port == kLoopedPort && event.what == "cts" && event.value == "1";
        });
    EXPECT_GE(static_cast<std::size_t>(ctsRises), floor->lineMs->count);
    const auto lineDelays = delaysMs(record, "rts", "1", "cts", "1");
    const double driverLine = medianOf(lineDelays);
    // Start bit sent to byte delivered, less the byte's own time on the line.
    std::vector<double> byteDelays;
    for (const double total : delaysMs(record, "tx", "", "rx", ""))
        byteDelays.push_back(total - floor->characterMs);
    EXPECT_GE(byteDelays.size(), floor->byteMs->count);
    const double driverByte = medianOf(byteDelays);

    // Below the driver's part is impossible, but for the byte's start time, which the driver
    // models and may place up to one timer tick (1 ms) before the write; 25 ms above it would
    // be a floor that measures something else than this PC's wake-up (a virtual machine's
    // timer slack included).
    for (const auto& [name, tool, driver, slack] :
         {std::tuple{"line", floor->lineMs->median, driverLine, 0.05},
          std::tuple{"byte", floor->byteMs->median, driverByte, 1.0}}) {
        SCOPED_TRACE(name);
        EXPECT_GE(tool, driver - slack) << program.output;
        EXPECT_LE(tool, driver + 25.0) << program.output;
        std::printf("floor %s: tool median %.3f ms, driver median %.3f ms\n", name, tool, driver);
    }
}

}  // namespace
