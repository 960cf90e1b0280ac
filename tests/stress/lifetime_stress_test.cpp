// Many open/close cycles with traffic, queued and direct in turn, some closed while bytes are
// still on their way: every byte of a completed cycle arrives in order, and in the end no thread
// and no descriptor is left.
//
// Cycles that close with traffic in flight send zero bytes; completed cycles send non-zero
// bytes. What a closed cycle leaves behind (a byte half way through, discarded queued bytes)
// therefore never mixes with what a completed cycle checks.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "fake_device.h"
#include "process_stats.h"
#include "stress_support.h"
#include "test_wait.h"

namespace {

using namespace comm;
using namespace std::chrono_literals;

// The full number under sanitizers too: the cycles are cheap, and lifetime faults are what the
// sanitizers are there to catch.
constexpr int kCycles = 10000;
constexpr std::size_t kBytesPerCycle = 8;

/// Every fourth cycle closes without waiting for its traffic.
bool closesInFlight(int cycle) {
    return cycle % 4 == 3;
}

std::vector<std::uint8_t> cycleBytes(int cycle) {
    std::vector<std::uint8_t> bytes(kBytesPerCycle, 0);
    if (!closesInFlight(cycle))
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(1 + (cycle * 7 + static_cast<int>(i)) % 255);
    return bytes;
}

std::vector<std::uint8_t> withoutZeros(std::vector<std::uint8_t> bytes) {
    std::erase(bytes, 0);
    return bytes;
}

class LifetimeStress : public ::testing::Test {
  protected:
    void SetUp() override {
        threadsBefore_ = testsupport::threadCount();
        fdsBefore_ = testsupport::openFdCount();
        port_ = std::make_unique<SerialPort>(mainThread_);
        port_->setMonitorEvents({LineEvent::Cts, LineEvent::RxChar, LineEvent::Error});
        port_->buffers().setReadTimeout(10000);
        port_->buffers().setWriteTimeout(10000);
        port_->onRxChar([this](SerialPort& sender, std::int32_t count) {
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
            const std::int32_t got = sender.readBytes(buffer.data(), count);
            received_.insert(received_.end(), buffer.begin(), buffer.begin() + got);
        });
        port_->onTxEmpty([this](SerialPort&) { ++drains_; });
    }

    /// Destroys the port and checks that nothing it used is left.
    void expectNothingLeft() {
        port_.reset();
        EXPECT_EQ(mainThread_.reports(), std::vector<std::string>{});
        EXPECT_TRUE(
            testsupport::waitFor([&] { return testsupport::threadCount() == threadsBefore_; }));
        EXPECT_EQ(testsupport::openFdCount(), fdsBefore_);
    }

    PumpedMainThread mainThread_;
    std::unique_ptr<SerialPort> port_;
    std::vector<std::uint8_t> received_;
    int drains_ = 0;
    int threadsBefore_ = 0;
    int fdsBefore_ = 0;
};

TEST_F(LifetimeStress, OpenCloseCyclesWithTrafficOnTheInProcessDevice) {
    // A fresh device at each open, as with a real one: a worker of the previous open that has
    // not ended yet must not see the next open's events.
    std::shared_ptr<testsupport::FakeDevice> device;
    port_->setDeviceOpener([&](const std::string&, int&) {
        device = std::make_shared<testsupport::FakeDevice>();
        return device;
    });
    port_->setDeviceName("fake");
    int failedCycle = -1;
    for (int cycle = 0; cycle < kCycles && failedCycle < 0; ++cycle) {
        port_->setDirectWrite(cycle % 2 == 1);
        port_->openPort();
        const auto bytes = cycleBytes(cycle);
        received_.clear();
        device->receive(bytes);
        device->setModemBits(cycle % 2 ? MS_CTS_ON : 0);
        port_->writeBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        if (!closesInFlight(cycle)) {
            const bool done = mainThread_.pumpUntil(
                [&] { return received_.size() == bytes.size() && device->written() == bytes; },
                10s);
            if (!done || received_ != bytes)
                failedCycle = cycle;
        }
        port_->closePort();
    }
    ASSERT_EQ(failedCycle, -1);
    EXPECT_GT(drains_, 0);
    device.reset();
    expectNothingLeft();
}

TEST_F(LifetimeStress, OpenCloseCyclesWithTrafficOverAPseudoTerminal) {
    stress::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    port_->setDeviceName(pty.path());
    int failedCycle = -1;
    std::string failure;
    for (int cycle = 0; cycle < kCycles && failedCycle < 0; ++cycle) {
        port_->setDirectWrite(cycle % 2 == 1);
        port_->openPort();
        const auto bytes = cycleBytes(cycle);
        received_.clear();
        if (!closesInFlight(cycle) && ::write(pty.master(), bytes.data(), bytes.size()) !=
                                          static_cast<ssize_t>(bytes.size())) {
            failedCycle = cycle;
            failure = "the far end could not send";
        }
        port_->writeBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        if (!closesInFlight(cycle) && failedCycle < 0) {
            // The far end reads until this cycle's bytes are in, passing over the zeros that
            // cycles closed in flight may have left behind.
            std::vector<std::uint8_t> atFarEnd;
            pollfd readable{pty.master(), POLLIN, 0};
            while (atFarEnd.size() < bytes.size() && ::poll(&readable, 1, 10000) == 1) {
                std::uint8_t buffer[64];
                const ssize_t got = ::read(pty.master(), buffer, sizeof buffer);
                if (got <= 0)
                    break;
                atFarEnd.insert(atFarEnd.end(), buffer, buffer + got);
                atFarEnd = withoutZeros(atFarEnd);
            }
            const bool arrived = mainThread_.pumpUntil(
                [&] { return withoutZeros(received_).size() >= bytes.size(); }, 10s);
            if (atFarEnd != bytes || !arrived || withoutZeros(received_) != bytes) {
                failedCycle = cycle;
                failure = "bytes lost or changed";
            }
        }
        port_->closePort();
    }
    ASSERT_EQ(failedCycle, -1) << failure;
    EXPECT_GT(drains_, 0);
    pty.closeMaster();
    expectNothingLeft();
}

}  // namespace
