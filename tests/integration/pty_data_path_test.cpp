// The whole data path of the component over a pseudo-terminal pair: the port drives the slave
// end through the tty backend, the test plays the far end on the master.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "port_transfer.h"
#include "process_stats.h"
#include "pseudo_terminal.h"
#include "random_bytes.h"

namespace {

using namespace comm;

constexpr std::size_t kTotal = 8 * 1024 * 1024;

using testsupport::randomBytes;

class PtyDataPath : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        master_ = pty_.master();
        slavePath_ = pty_.path();
        port_ = std::make_unique<SerialPort>(mainThread_);
        port_->setDeviceName(slavePath_);
        port_->setBaudrate(Baudrate::Br115200);
        port_->setDirectWrite(GetParam());
        port_->buffers().setWriteSize(8192);
        port_->buffers().setReadTimeout(10000);
        port_->buffers().setWriteTimeout(10000);
    }
    void TearDown() override { port_.reset(); }

    comm::PumpedMainThread mainThread_;
    // The terminal side is kept open so the pair lives while the port opens and closes its end.
    testsupport::PseudoTerminal pty_{testsupport::PseudoTerminal::TerminalSide::KeptOpen};
    int master_ = -1;
    std::string slavePath_;
    std::unique_ptr<SerialPort> port_;
};

TEST_P(PtyDataPath, BytesWrittenThroughThePortArriveExactlyAtTheFarEnd) {
    port_->openPort();
    const auto sent = randomBytes(kTotal, 1);
    std::vector<std::uint8_t> received;
    received.reserve(kTotal);
    std::atomic<std::size_t> receivedCount{0};
    std::thread farEnd([&] {
        std::uint8_t buffer[65536];
        pollfd pfd{master_, POLLIN, 0};
        while (receivedCount < kTotal && ::poll(&pfd, 1, 20000) == 1) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.insert(received.end(), buffer, buffer + got);
            receivedCount = received.size();
        }
    });
    std::mt19937 random(2);
    // Mixed block sizes, from single bytes to whole buffers.
    const std::size_t sizes[] = {1, 7, 64, 500, 4096, 8192};
    const std::string failure = testsupport::writeInBlocks(
        *port_, mainThread_, sent, [&] { return sizes[random() % std::size(sizes)]; });
    const bool arrived =
        failure.empty() &&
        mainThread_.pumpUntil([&] { return receivedCount >= kTotal; }, std::chrono::seconds(60));
    if (!failure.empty())
        pty_.closeMaster();  // ends the far end's poll
    farEnd.join();
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(arrived) << "received " << receivedCount << " bytes";
    EXPECT_TRUE(received == sent);
}

TEST_P(PtyDataPath, BytesFromTheFarEndArriveThroughRxCharWithCountsThatAddUp) {
    std::vector<std::uint8_t> received;
    received.reserve(kTotal);
    std::size_t announced = 0;
    bool shortRead = false;
    port_->onRxChar([&](SerialPort& sender, std::int32_t count) {
        announced += static_cast<std::size_t>(count);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
        const std::int32_t got = sender.readBytes(buffer.data(), count);
        if (got != count)
            shortRead = true;
        received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    });
    port_->openPort();
    const auto sent = randomBytes(kTotal, 3);
    std::atomic<bool> writerFailed{false};
    std::thread farEnd([&] {
        std::size_t offset = 0;
        pollfd pfd{master_, POLLOUT, 0};
        while (offset < kTotal) {
            if (::poll(&pfd, 1, 20000) != 1)
                break;
            const ssize_t put = ::write(master_, sent.data() + offset,
                                        std::min<std::size_t>(kTotal - offset, 3000));
            if (put <= 0) {
                if (errno == EAGAIN)
                    continue;
                writerFailed = true;
                break;
            }
            offset += static_cast<std::size_t>(put);
        }
    });
    const bool arrived =
        mainThread_.pumpUntil([&] { return received.size() >= kTotal; }, std::chrono::seconds(60));
    farEnd.join();
    ASSERT_FALSE(writerFailed);
    ASSERT_TRUE(arrived) << "received " << received.size() << " bytes";
    EXPECT_FALSE(shortRead);
    EXPECT_EQ(announced, kTotal);
    EXPECT_TRUE(received == sent);
}

TEST_P(PtyDataPath, TheSameDeviceCanBeReopenedAtOnceAndNothingIsLeftOver) {
    const int fdsBefore = testsupport::openFdCount();
    for (int cycle = 0; cycle < 50; ++cycle) {
        port_->openPort();
        const std::uint8_t byte = static_cast<std::uint8_t>(cycle);
        ASSERT_EQ(port_->writeBytes(&byte, 1), 1);
        port_->closePort();
    }
    port_.reset();
    EXPECT_EQ(testsupport::threadCount(), 0);
    EXPECT_EQ(testsupport::openFdCount(), fdsBefore);
}

TEST_P(PtyDataPath, OpenFailuresNameTheDeviceAndTheOsReason) {
    port_->openPort();
    SerialPort second(mainThread_);
    second.setDeviceName(slavePath_);
    const auto openMessage = [&] {
        try {
            second.openPort();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("(opened)");
    };
    EXPECT_EQ(openMessage(),
              "Unable to open specified device " + slavePath_ + " (16), Device or resource busy");
    second.setDeviceName("/no/such");
    EXPECT_EQ(openMessage(),
              "Unable to open specified device /no/such (2), No such file or directory");
    EXPECT_FALSE(second.isPortOpen());
}

INSTANTIATE_TEST_SUITE_P(QueuedAndDirect, PtyDataPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct" : "Queued"; });

}  // namespace
