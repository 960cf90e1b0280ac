// Soak over a pseudo-terminal: the port and the far end send large random payloads to each
// other at the same time; every byte arrives, in order, in both directions.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <thread>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "stress_support.h"
#include "write_modes.h"

namespace {

using namespace comm;

constexpr std::size_t kPayload = (std::size_t{64} << 20) / stress::kDivisor;

class PtySoak : public ::testing::TestWithParam<testsupport::WriteMode> {};

TEST_P(PtySoak, BothDirectionsAtOnceArriveByteExact) {
    stress::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PumpedMainThread mainThread;
    SerialPort port(mainThread);
    port.setDeviceName(pty.path());
    testsupport::applyWriteMode(port, GetParam());
    port.buffers().setWriteSize(65536);
    port.buffers().setReadTimeout(30000);
    port.buffers().setWriteTimeout(30000);
    std::vector<std::uint8_t> received;
    received.reserve(kPayload);
    port.onRxChar([&](SerialPort& sender, std::int32_t count) {
        testsupport::appendAnnounced(sender, count, received);
    });
    port.openPort();

    const auto toPort = stress::randomBytes(kPayload, 11);
    const auto fromPort = stress::randomBytes(kPayload, 12);
    stress::FarEnd farEnd(pty.master(), toPort, kPayload);

    // Block sizes from single bytes to whole buffers, handling the port's events in between.
    std::mt19937 random(13);
    const std::int32_t sizes[] = {1, 7, 64, 500, 4096, 8192, 65536};
    const std::string failure = testsupport::writeInBlocks(port, mainThread, fromPort, [&] {
        return static_cast<std::size_t>(sizes[random() % std::size(sizes)]);
    });
    ASSERT_EQ(failure, "");
    const bool arrived =
        mainThread.pumpUntil([&] { return received.size() >= kPayload && farEnd.finished(); },
                             std::chrono::seconds(120));
    farEnd.stop();
    ASSERT_TRUE(arrived) << "port received " << received.size() << ", far end received "
                         << farEnd.received().size() << " of " << kPayload;
    EXPECT_TRUE(received == toPort);
    EXPECT_TRUE(farEnd.received() == fromPort);
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{});
}

// Direct writes that follow each other without a pause, with the transmit-empty event monitored
// (the default): bytes from the far end must still come in while the port keeps sending.
TEST(PtyDirectWrites, BackToBackWritesDoNotHoldUpReception) {
    constexpr std::size_t kIncoming = (std::size_t{1} << 20) / stress::kDivisor;
    stress::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PumpedMainThread mainThread;
    SerialPort port(mainThread);
    port.setDeviceName(pty.path());
    port.setDirectWrite(true);
    port.buffers().setReadTimeout(30000);
    std::vector<std::uint8_t> received;
    port.onRxChar([&](SerialPort& sender, std::int32_t count) {
        testsupport::appendAnnounced(sender, count, received);
    });
    port.openPort();
    const auto toPort = stress::randomBytes(kIncoming, 14);
    const auto block = stress::randomBytes(4096, 15);
    stress::FarEnd farEnd(pty.master(), toPort, 0);
    // A pty moves this in well under a second; the limit only bounds a failing run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < kIncoming && std::chrono::steady_clock::now() < deadline) {
        mainThread.pump();
        port.writeBytes(block.data(), static_cast<std::int32_t>(block.size()));
    }
    farEnd.stop();
    ASSERT_GE(received.size(), kIncoming) << "far end sent " << farEnd.sent();
    EXPECT_TRUE(std::equal(toPort.begin(), toPort.end(), received.begin()));
}

// A main thread that is slow with received bytes while the far end sends at full speed: the
// input queue fills, the monitor stops reading, the terminal's buffer fills and the far end's
// writes are held back. Nothing is lost or duplicated, and memory stays bounded.
TEST(PtySlowReader, TheTerminalHoldsBackWhatTheQueueCannotTake) {
    constexpr std::size_t kTotal = (std::size_t{8} << 20) / stress::kDivisor;
    stress::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PumpedMainThread mainThread;
    SerialPort port(mainThread);
    port.setDeviceName(pty.path());
    // Its memory is taken in before the baseline, so that only the port's shows in the growth.
    std::vector<std::uint8_t> received(kTotal);
    received.clear();
    port.onRxChar([&](SerialPort& sender, std::int32_t count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        testsupport::appendAnnounced(sender, count, received);
    });
    const auto payload = stress::randomBytes(kTotal, 21);
    [[maybe_unused]] const std::size_t residentBefore = testsupport::residentBytes();
    port.openPort();

    std::atomic<std::size_t> heldBack{0};  // writes the terminal refused for want of room
    std::thread farEnd([&] {
        std::size_t offset = 0;
        pollfd pfd{pty.master(), POLLOUT, 0};
        while (offset < kTotal) {
            if (::poll(&pfd, 1, 0) == 0) {
                ++heldBack;
                if (::poll(&pfd, 1, 20000) != 1)
                    break;
            }
            const ssize_t put = ::write(pty.master(), payload.data() + offset, kTotal - offset);
            if (put > 0)
                offset += static_cast<std::size_t>(put);
            else if (errno != EAGAIN)
                break;
        }
    });
    std::size_t residentPeak = 0;
    const bool arrived = mainThread.pumpUntil(
        [&] {
            residentPeak = std::max(residentPeak, testsupport::residentBytes());
            return received.size() >= kTotal;
        },
        std::chrono::seconds(120));
    farEnd.join();
    ASSERT_TRUE(arrived) << "received " << received.size() << " of " << kTotal;
    EXPECT_TRUE(received == payload);
    EXPECT_GT(heldBack.load(), 0u) << "the far end was never held back";
    // The input queue is 4 KiB; everything else stayed in the terminal or at the far end. The
    // limit leaves room for the workers' stacks and the allocator. Sanitizer runtimes keep shadow
    // memory for every byte the test touches, so there the memory is not a measure of the port.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(residentPeak - std::min(residentPeak, residentBefore), std::size_t{4} << 20);
#endif
}

INSTANTIATE_TEST_SUITE_P(WriteModes, PtySoak, testsupport::kAllWriteModes,
                         testsupport::writeModeName);

}  // namespace
