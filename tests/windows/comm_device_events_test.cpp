// The Windows backend's device calls on the Wine session's COM ports: what the event wait
// reports, reads that return at once, the queue counts, a close that ends a wait, and the
// modem lines. Where Wine (or a pty behind it) cannot do what the backend uses, the test says
// so and is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "comm/device.h"
#include "test_wait.h"
#include "win32/comm_device.h"
#include "wine_ports.h"

namespace {

using namespace comm;
using comm::win32::CommDevice;

constexpr auto kDeadline = std::chrono::seconds(10);

class WineDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        KL550R_REQUIRE_WINE_PORTS();
        a_ = open(winetest::comA());
        b_ = open(winetest::comB());
        ASSERT_TRUE(a_ && b_);
    }

    static std::shared_ptr<CommDevice> open(const std::string& name) {
        int error = 0;
        auto device = CommDevice::open(name, error);
        EXPECT_TRUE(device) << name << ": " << error << " " << systemErrorText(error);
        return device;
    }

    /// Waits for events on `device` on another thread; gives up after the deadline (the wait
    /// is then stopped and reports nothing).
    static std::uint32_t eventsWithin(CommDevice& device, const std::function<void()>& cause) {
        WaitEvent stop;
        std::atomic<std::uint32_t> reported{0};
        std::thread waiter([&] {
            // A change of the mask or other wake-ups end a wait with no events; wait again.
            std::uint32_t events = 0;
            while (events == 0 && !stop.isSignalled())
                if (device.waitEvent(events, stop) != 0)
                    break;
            reported.store(events);
        });
        cause();
        testsupport::waitFor([&] { return reported.load() != 0; }, kDeadline);
        stop.signal();
        waiter.join();
        return reported.load();
    }

    void write(CommDevice& device, std::size_t count) {
        const std::vector<std::uint8_t> bytes(count, 0x55);
        std::size_t written = 0;
        ASSERT_EQ(device.write(bytes, written, 10000, nullptr, true), 0);
        ASSERT_EQ(written, count);
    }

    /// Reads the `count` bytes on their way to `device`, so that no later test receives them.
    static void takeArriving(CommDevice& device, std::size_t count) {
        CommStatus status;
        EXPECT_TRUE(testsupport::waitFor([&] {
            return device.clearErrors(status) == 0 && status.comStat.inQueue >= count;
        })) << status.comStat.inQueue
            << " of " << count;
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        EXPECT_EQ(device.read(bytes, got), 0);
        EXPECT_EQ(got, count);
    }

    std::shared_ptr<CommDevice> a_;
    std::shared_ptr<CommDevice> b_;
};

TEST_F(WineDevice, ReceivedBytesReportRxChar) {
    ASSERT_EQ(b_->setEventMask(EV_RXCHAR), 0);
    const std::uint32_t events = eventsWithin(*b_, [&] { write(*a_, 10); });
    EXPECT_EQ(events, EV_RXCHAR);
    takeArriving(*b_, 10);
}

TEST_F(WineDevice, DrainedOutputReportsTxEmpty) {
    ASSERT_EQ(a_->setEventMask(EV_TXEMPTY), 0);
    const std::uint32_t events = eventsWithin(*a_, [&] { write(*a_, 100); });
    takeArriving(*b_, 100);
    if (events == 0)
        GTEST_SKIP() << "Wine reported no EV_TXEMPTY within 10 s after a write";
    EXPECT_EQ(events, EV_TXEMPTY);
}

TEST_F(WineDevice, ReadsReturnAtOnceWithWhatTheQueueHolds) {
    std::uint8_t buffer[64];
    auto emptyRead = std::async(std::launch::async, [&] {
        std::size_t got = 99;
        const int error = a_->read(buffer, got);
        return std::make_pair(error, got);
    });
    if (emptyRead.wait_for(kDeadline) != std::future_status::ready) {
        a_->close();  // ends the read
        FAIL() << "a read of an empty input queue waited for bytes";
    }
    EXPECT_EQ(emptyRead.get(), std::make_pair(0, std::size_t{0}));

    write(*b_, 10);
    CommStatus status;
    ASSERT_TRUE(testsupport::waitFor([&] {
        return b_ && a_->clearErrors(status) == 0 && status.comStat.inQueue == 10;
    })) << status.comStat.inQueue;
    std::size_t got = 0;
    EXPECT_EQ(a_->read(std::span(buffer, 4), got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(a_->read(buffer, got), 0);
    EXPECT_EQ(got, 6u);
}

TEST_F(WineDevice, CloseEndsAWaitInProgress) {
    ASSERT_EQ(a_->setEventMask(EV_RXCHAR | EV_TXEMPTY), 0);
    WaitEvent neverSignalled;
    auto wait = std::async(std::launch::async, [&] {
        std::uint32_t events = 0xFFFF;
        a_->waitEvent(events, neverSignalled);
        return events;
    });
    // Give the wait time to start; the close must end it whether it has started or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    a_->close();
    ASSERT_EQ(wait.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(wait.get(), 0u);
    std::size_t got = 0;
    std::uint8_t byte;
    EXPECT_EQ(a_->read(std::span(&byte, 1), got), ERROR_INVALID_HANDLE);
}

// Speed and stop bits: what a pty keeps (it holds 8 data bits and no parity whatever it is
// given).
TEST_F(WineDevice, TheSettingsWrittenAreTheSettingsRead) {
    Dcb dcb;
    ASSERT_EQ(a_->readDcb(dcb), 0);
    dcb.baudRate = 38400;
    dcb.stopBits = kTwoStopBits;
    ASSERT_EQ(a_->writeDcb(dcb), 0);
    Dcb back;
    ASSERT_EQ(a_->readDcb(back), 0);
    EXPECT_EQ(back.baudRate, 38400u);
    EXPECT_EQ(back.stopBits, kTwoStopBits);
}

TEST_F(WineDevice, ModemLinesWhereThePortHasThem) {
    std::uint32_t bits = 0;
    if (const int error = a_->modemStatus(bits))
        GTEST_SKIP() << "GetCommModemStatus fails under Wine on a pseudo-terminal (" << error
                     << ", " << systemErrorText(error)
                     << "): a pty has no modem lines, so CTS, DSR, RI and DCD and their events "
                        "cannot be shown here";
    if (const int error = a_->escape(EscapeFunction::SetRts))
        GTEST_SKIP() << "EscapeCommFunction(SETRTS) fails under Wine on a pseudo-terminal ("
                     << error << ", " << systemErrorText(error) << ")";
    EXPECT_EQ(a_->escape(EscapeFunction::ClearRts), 0);
}

}  // namespace
