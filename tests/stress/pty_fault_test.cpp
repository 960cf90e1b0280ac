// Faults over a pseudo-terminal: the far end goes away in the middle of a transfer in both
// directions. The port must say so, stay quiet on the processor while the device is gone, close
// cleanly and open again once a device is back.
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "process_stats.h"
#include "stress_support.h"
#include "test_wait.h"
#include "write_modes.h"

namespace {

using namespace comm;
using namespace std::chrono_literals;

// How long the process is watched while the device is gone, and the share of one core it may
// use meanwhile. A worker retrying at full speed would use the whole window.
constexpr double kGoneWindowSeconds = 1.0;
constexpr double kMaxCoreShare = 0.05;

class PtyFault : public ::testing::TestWithParam<testsupport::WriteMode> {
  protected:
    void SetUp() override {
        port_ = std::make_unique<SerialPort>(mainThread_);
        testsupport::applyWriteMode(*port_, GetParam());
        port_->buffers().setWriteSize(65536);
        // Short, so that a queued write meeting a full buffer fails soon; long enough for a
        // sanitizer build to keep up while the far end still reads.
        port_->buffers().setWriteTimeout(500);
        port_->buffers().setReadTimeout(500);
        port_->onRxChar([this](SerialPort& sender, std::int32_t count) {
            const std::size_t at = received_.size();
            received_.resize(at + static_cast<std::size_t>(count));
            received_.resize(
                at + static_cast<std::size_t>(sender.readBytes(received_.data() + at, count)));
        });
        port_->onDeviceLost([this](SerialPort&) { ++lost_; });
    }

    /// Writes 4 KiB blocks and handles the port's events until `done` holds or an error is raised
    /// or reported; returns the error texts seen.
    std::vector<std::string> writeUntil(const std::function<bool()>& done,
                                        std::chrono::seconds limit) {
        const auto block = stress::randomBytes(4096, 31);
        std::vector<std::string> errors;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            mainThread_.pump();
            try {
                port_->writeBytes(block.data(), static_cast<std::int32_t>(block.size()));
            } catch (const CommError& error) {
                errors.push_back(error.what());
            }
            for (const std::string& report : mainThread_.reports())
                errors.push_back(report);
            mainThread_.clearReports();
            if (!errors.empty())
                break;
        }
        return errors;
    }

    PumpedMainThread mainThread_;
    std::unique_ptr<SerialPort> port_;
    std::vector<std::uint8_t> received_;
    int lost_ = 0;
};

TEST_P(PtyFault, FarEndClosingMidTransferIsReportedCostsNoProcessorAndTheDeviceCanComeBack) {
    const int fdsBefore = testsupport::openFdCount();
    auto pty = std::make_unique<stress::PseudoTerminal>();
    ASSERT_TRUE(pty->ok());
    port_->setDeviceName(pty->path());
    port_->openPort();
    {
        stress::FarEnd farEnd(pty->master(), stress::randomBytes(65536, 32), 0);
        // Traffic in both directions; then the far end stops and goes away with data on its
        // way both ways.
        const auto flowing = [&] {
            return received_.size() > 256 * 1024 && farEnd.receivedCount() > 256 * 1024;
        };
        ASSERT_EQ(writeUntil(flowing, 60s), std::vector<std::string>{});
        ASSERT_TRUE(flowing());
    }
    pty->closeMaster();

    // The loss is reported once, as a lost device; writes that come after it fail or find the
    // buffer full.
    const std::vector<std::string> errors = writeUntil([&] { return lost_ > 0; }, 30s);
    ASSERT_TRUE(mainThread_.pumpUntil([&] { return lost_ > 0; }, 10s))
        << "the lost device was never reported";
    for (const std::string& error : errors)
        EXPECT_TRUE(error.find("(19), ") != std::string::npos ||
                    error == "Output buffer is full. Please check comm status.")
            << error;

    // The device stays gone; the port is still open and its workers leave the device alone.
    const double cpuBefore = stress::processCpuSeconds();
    const auto windowEnd = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(kGoneWindowSeconds));
    while (std::chrono::steady_clock::now() < windowEnd)
        mainThread_.pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                                windowEnd - std::chrono::steady_clock::now()) +
                            1ms);
    const double cpuUsed = stress::processCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuUsed, kMaxCoreShare * kGoneWindowSeconds)
        << "CPU seconds used in " << kGoneWindowSeconds << " s while the device was gone";
    EXPECT_EQ(lost_, 1);

    EXPECT_NO_THROW(port_->closePort());
    EXPECT_FALSE(port_->isPortOpen());
    EXPECT_TRUE(testsupport::waitFor([] { return testsupport::threadCount() == 0; }));
    mainThread_.pump();
    mainThread_.clearReports();

    // A device is back: a new terminal, since the old one is gone for good.
    pty = std::make_unique<stress::PseudoTerminal>();
    ASSERT_TRUE(pty->ok());
    port_->setDeviceName(pty->path());
    ASSERT_NO_THROW(port_->openPort());
    {
        const auto toPort = stress::randomBytes(100000, 33);
        const auto fromPort = stress::randomBytes(100000, 34);
        received_.clear();
        stress::FarEnd farEnd(pty->master(), toPort, fromPort.size());
        mainThread_.pump();
        EXPECT_EQ(port_->writeBytes(fromPort.data(), 50000), 50000);
        mainThread_.pump();
        EXPECT_EQ(port_->writeBytes(fromPort.data() + 50000, 50000), 50000);
        EXPECT_TRUE(mainThread_.pumpUntil(
            [&] { return received_.size() >= toPort.size() && farEnd.finished(); }, 30s));
        farEnd.stop();
        EXPECT_TRUE(received_ == toPort);
        EXPECT_TRUE(farEnd.received() == fromPort);
    }
    EXPECT_NO_THROW(port_->closePort());
    EXPECT_EQ(mainThread_.reports(), std::vector<std::string>{});
    port_.reset();
    pty.reset();
    EXPECT_EQ(testsupport::threadCount(), 0);
    EXPECT_EQ(testsupport::openFdCount(), fdsBefore);
}

INSTANTIATE_TEST_SUITE_P(WriteModes, PtyFault, testsupport::kAllWriteModes,
                         testsupport::writeModeName);

}  // namespace
