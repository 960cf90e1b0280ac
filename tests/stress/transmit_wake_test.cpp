// The transmit worker sleeps while its buffer is empty, and only bytes queued into an empty
// buffer wake it: a byte queued just as the worker goes to sleep must still wake it. Each round
// queues one byte once the previous one has reached the device, after a short pause of varying
// length, so that many appends meet the worker on its way to sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "fake_device.h"

namespace {

using namespace comm;
using Clock = std::chrono::steady_clock;

// Waits for the worker's write without a sleep of a millisecond, which would let the worker
// settle into its sleep every time.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() >= deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

void spinFor(std::chrono::microseconds pause) {
    const auto end = Clock::now() + pause;
    while (Clock::now() < end) {
    }
}

TEST(TransmitWake, EveryByteQueuedWhileTheWorkerGoesToSleepReachesTheDevice) {
    constexpr int kRounds = 20000;
    PumpedMainThread mainThread;
    auto fake = std::make_shared<testsupport::FakeDevice>();
    SerialPort port(mainThread);
    port.setDeviceOpener(fake->opener());
    port.setMonitorEvents({});
    port.openPort();
    std::mt19937 random(1);
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(port.writeByte(static_cast<std::uint8_t>(round)));
        ASSERT_TRUE(spinUntil([&] {
            return fake->written().size() == static_cast<std::size_t>(round) + 1;
        })) << "the byte of round "
            << round << " never reached the device";
        spinFor(std::chrono::microseconds(random() % 100));
        if (round % 1000 == 0)
            mainThread.pump();
    }
    const std::vector<std::uint8_t> written = fake->written();
    for (int round = 0; round < kRounds; ++round)
        ASSERT_EQ(written[static_cast<std::size_t>(round)], static_cast<std::uint8_t>(round));
    port.closePort();
    mainThread.pump();
}

}  // namespace
