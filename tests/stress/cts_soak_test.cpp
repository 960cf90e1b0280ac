// Soak against the in-process device, whose modem lines can be driven: large payloads flow both
// ways while CTS keeps toggling. A pseudo-terminal has no modem lines, so this is where line
// events and data share the event monitor under load.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "fake_device.h"
#include "port_transfer.h"
#include "stress_support.h"

namespace {

using namespace comm;

constexpr std::size_t kPayload = (std::size_t{64} << 20) / stress::kDivisor;
// The feeder keeps at most this much unread in the device's input queue.
constexpr std::size_t kFeedWindow = 256 * 1024;

// State shared between the main thread's handlers and the threads that drive the device.
struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t read = 0;
    int ctsSeen = 0;
    bool done = false;

    void update(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

class CtsSoak : public ::testing::TestWithParam<bool> {};

TEST_P(CtsSoak, DataBothWaysStaysExactWhileEveryCtsChangeIsReported) {
    auto device = std::make_shared<testsupport::FakeDevice>();
    PumpedMainThread mainThread;
    SerialPort port(mainThread);
    port.setDeviceOpener(device->opener());
    port.setDeviceName("fake");
    port.setDirectWrite(GetParam());
    port.setMonitorEvents({LineEvent::Cts, LineEvent::RxChar, LineEvent::Error});
    port.buffers().setWriteSize(65536);
    port.buffers().setWriteTimeout(30000);

    Progress progress;
    std::vector<std::uint8_t> received;
    received.reserve(kPayload);
    port.onRxChar([&](SerialPort& sender, std::int32_t count) {
        testsupport::appendAnnounced(sender, count, received);
        progress.update([&] { progress.read = received.size(); });
    });
    // Each change is made only after the previous one was reported, so none may merge with
    // another, and the level read in the handler must be the one just set.
    int wrongLevels = 0;
    port.onCts([&](SerialPort& sender) {
        const bool expected = progress.ctsSeen % 2 == 0;
        if (sender.readModemLine(1) != expected)
            ++wrongLevels;
        progress.update([&] { ++progress.ctsSeen; });
    });
    bool drained = false;
    port.onTxEmpty([&](SerialPort&) { drained = true; });
    port.openPort();

    const auto toPort = stress::randomBytes(kPayload, 21);
    const auto fromPort = stress::randomBytes(kPayload, 22);
    std::thread feeder([&] {
        std::mt19937 random(23);
        std::size_t fed = 0;
        while (fed < kPayload) {
            std::unique_lock lock(progress.mutex);
            progress.changed.wait(
                lock, [&] { return progress.done || progress.read + kFeedWindow > fed; });
            if (progress.done)
                return;
            lock.unlock();
            const std::size_t size = std::min<std::size_t>(1 + random() % 8192, kPayload - fed);
            device->receive(std::vector<std::uint8_t>(
                toPort.begin() + static_cast<std::ptrdiff_t>(fed),
                toPort.begin() + static_cast<std::ptrdiff_t>(fed + size)));
            fed += size;
        }
    });
    int toggles = 0;
    std::thread toggler([&] {
        for (;;) {
            std::unique_lock lock(progress.mutex);
            progress.changed.wait(lock,
                                  [&] { return progress.done || progress.ctsSeen == toggles; });
            if (progress.done)
                return;
            lock.unlock();
            ++toggles;
            device->setModemBits(toggles % 2 ? MS_CTS_ON : 0);
        }
    });

    std::mt19937 random(24);
    const std::string failure = testsupport::writeInBlocks(
        port, mainThread, fromPort, [&] { return static_cast<std::size_t>(1 + random() % 16384); });
    // A direct write returns once the device has taken its bytes. Queued bytes are all with
    // the device after a drained-buffer report; an earlier report may still be on its way when
    // the last block is queued, so the count is checked at each report.
    const auto allWritten = [&] {
        if (GetParam())
            return true;
        if (!drained)
            return false;
        drained = false;
        return device->written().size() >= kPayload;
    };
    const bool arrived =
        failure.empty() &&
        mainThread.pumpUntil([&] { return received.size() >= kPayload && allWritten(); },
                             std::chrono::seconds(120));
    progress.update([&] { progress.done = true; });
    feeder.join();
    toggler.join();
    mainThread.pumpUntil([&] { return progress.ctsSeen == toggles; }, std::chrono::seconds(10));
    port.closePort();

    ASSERT_EQ(failure, "");
    ASSERT_TRUE(arrived) << "port received " << received.size() << " of " << kPayload;
    EXPECT_TRUE(received == toPort);
    EXPECT_TRUE(device->written() == fromPort);
    EXPECT_GT(toggles, 1);
    EXPECT_EQ(progress.ctsSeen, toggles);
    EXPECT_EQ(wrongLevels, 0);
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(QueuedAndDirect, CtsSoak, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct" : "Queued"; });

}  // namespace
