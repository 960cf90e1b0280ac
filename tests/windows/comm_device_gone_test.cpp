// A device that disappears in the middle of a transfer, through the Windows backend: the
// pseudo-terminal pair behind the Wine session's COM ports is ended while a megabyte is on
// its way.
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "process_stats.h"
#include "random_bytes.h"
#include "wine_ports.h"

namespace {

using namespace comm;

constexpr std::size_t kMegabyte = 1024 * 1024;

class WinePortGone : public ::testing::Test {
  protected:
    void SetUp() override { KL550R_REQUIRE_WINE_PORTS(); }

    std::unique_ptr<SerialPort> makePort(const std::string& name) {
        auto port = std::make_unique<SerialPort>(mainThread);
        port->setDeviceName(name);
        port->setBaudrate(Baudrate::Br115200);
        port->buffers().setWriteSize(8192);
        port->buffers().setReadTimeout(10000);
        return port;
    }

    PumpedMainThread mainThread;
};

// The pair ends while a transfer runs: the sender learns of it, no worker spins, and both
// ports still close at once. (The pair stays gone: this suite runs last in the session.)
TEST_F(WinePortGone, DeviceGoneMidTransferIsReportedAndThePortsStillClose) {
    const int threadsBefore = testsupport::threadCount();
    auto receiver = makePort(winetest::comB());
    std::size_t received = 0;
    receiver->onRxChar([&](SerialPort& port, std::int32_t count) {
        std::vector<std::uint8_t> bytes;
        received += static_cast<std::size_t>(testsupport::appendAnnounced(port, count, bytes));
    });
    receiver->openPort();
    const auto sent = testsupport::randomBytes(4 * kMegabyte, 3);
    winetest::Sender sender(winetest::comA(), sent, 1000);
    ASSERT_TRUE(
        mainThread.pumpUntil([&] { return received >= kMegabyte / 4; }, std::chrono::seconds(60)))
        << received << " bytes arrived";
    ASSERT_TRUE(winetest::stopPair());

    const double cpuBefore = testsupport::processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return sender.written(); }, std::chrono::seconds(60)))
        << "the sender still writes to a device that is gone";
    mainThread.pumpFor(std::chrono::milliseconds(500));
    const double cpuUsed = testsupport::processCpuSeconds() - cpuBefore;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    EXPECT_LT(cpuUsed, 0.5 * wall.count()) << "workers spin on the gone device";

    const std::string failure = sender.finish();
    EXPECT_FALSE(failure.empty()) << "every write was taken although the device is gone";
    receiver->closePort();
    EXPECT_FALSE(receiver->isPortOpen());
    EXPECT_TRUE(mainThread.pumpUntil([&] { return testsupport::threadCount() == threadsBefore; }));
    std::cout << "sender: " << failure << "\n";
    for (const std::string& report : sender.reports())
        std::cout << "sender reported: " << report << "\n";
    for (const std::string& report : mainThread.reports())
        std::cout << "receiver reported: " << report << "\n";
}

}  // namespace
