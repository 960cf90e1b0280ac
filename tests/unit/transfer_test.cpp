// Writing through the transmit worker or directly, reading, and the status queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_error.h"
#include "comm/device.h"
#include "port_fixture.h"
#include "process_stats.h"
#include "test_wait.h"

namespace {

// An OS failure's message: the format's text, then the system's text for the code, which
// differs between Linux and Windows.
std::string withSystemText(const std::string& head, int code) {
    return head + comm::systemErrorText(code);
}

using namespace comm;
using testsupport::FakeDevice;
using testsupport::PortTest;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class Transfer : public PortTest {
  protected:
    /// Queues `count` numbered blocks of odd sizes ("<7:abcdefghij>"), each taken whole, and
    /// appends them to `all`.
    void queueNumberedBlocks(int count, std::string& all) {
        for (int block = 0; block < count; ++block) {
            std::string text = "<";
            text += std::to_string(block);
            text += ":abcdefghij>";
            all += text;
            ASSERT_EQ(port->writeBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       static_cast<std::int32_t>(text.size())),
                      static_cast<std::int32_t>(text.size()))
                << block;
        }
    }
    void openQuiet() {
        port->setMonitorEvents({});  // no event monitor: only the transmit worker runs
        port->openPort();
    }
};

TEST_F(Transfer, AQueuedByteIsWrittenAndTxEmptyFollowsEvenUnmonitored) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    openQuiet();
    EXPECT_TRUE(port->writeByte('k'));
    ASSERT_TRUE(pumpUntil([&] { return txEmpty == 1; }));
    EXPECT_EQ(fake->written(), bytes("k"));
}

// Queued bytes, small blocks and large ones, reach the device from the worker only; small
// blocks queued while it writes go out together in its next write.
TEST_F(Transfer, QueuedBytesGoThroughTheWorkerOnly) {
    openQuiet();
    const auto caller = std::this_thread::get_id();
    fake->holdWrites(true);
    for (char c : std::string("small"))
        ASSERT_TRUE(port->writeByte(static_cast<std::uint8_t>(c)));
    const std::vector<std::uint8_t> block(1500, 'L');
    ASSERT_EQ(port->writeBytes(block.data(), 1500), 1500);
    fake->holdWrites(false);
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 1505; }));
    EXPECT_EQ(fake->written(), bytes("small" + std::string(1500, 'L')));
    for (std::thread::id writer : fake->writerThreads())
        EXPECT_NE(writer, caller);
    EXPECT_LE(fake->calls(FakeDevice::Op::Write), 3) << "merged, not a write per block";
}

TEST_F(Transfer, PartialWritesKeepTheOrder) {
    openQuiet();
    fake->setWriteChunk(3);
    std::string expected;
    // Three times what the queue holds, in blocks of odd sizes: the queue wraps around between
    // and inside blocks.
    ASSERT_NO_FATAL_FAILURE(queueNumberedBlocks(400, expected));
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == expected.size(); }));
    EXPECT_EQ(fake->written(), bytes(expected));
}

// Such a block can never fit: it fails at once rather than after the write timeout.
TEST_F(Transfer, ABlockLargerThanTheBufferFailsAndQueuesNothing) {
    port->buffers().setWriteTimeout(60000);
    openQuiet();
    std::vector<std::uint8_t> tooLarge(2049, 'x');
    try {
        port->writeBytes(tooLarge.data(), 2049);
        ADD_FAILURE() << "accepted";
    } catch (const CommError& error) {
        EXPECT_STREQ(error.what(), "Output buffer is full. Please check comm status.");
    }
    EXPECT_TRUE(port->writeByte('y'));
    ASSERT_TRUE(testsupport::waitFor([&] { return !fake->written().empty(); }));
    EXPECT_EQ(fake->written(), bytes("y"));
}

TEST_F(Transfer, AnExactFillIsAcceptedAtOnceAndAfterWaitingForRoom) {
    port->buffers().setWriteTimeout(10000);
    openQuiet();
    fake->holdWrites(true);
    std::vector<std::uint8_t> full(2048, 'a');
    EXPECT_EQ(port->writeBytes(full.data(), 2048), 2048);

    // The worker's write waits in the held device.
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->calls(FakeDevice::Op::Write) == 1; }));
    std::thread release([&] { fake->holdWrites(false); });
    std::vector<std::uint8_t> again(2048, 'b');
    EXPECT_EQ(port->writeBytes(again.data(), 2048), 2048);
    release.join();
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 4096; }));
    EXPECT_EQ(fake->written()[2047], 'a');
    EXPECT_EQ(fake->written()[2048], 'b');
}

TEST_F(Transfer, ACallerWaitingForRoomGoesOnOnceItsRoomIsFreeOnASlowDevice) {
    // Returning only at the write timeout would take longer than the limit checked below.
    port->buffers().setWriteTimeout(20000);
    openQuiet();
    fake->holdWrites(true);
    std::vector<std::uint8_t> full(2048, 'a');
    ASSERT_EQ(port->writeBytes(full.data(), 2048), 2048);
    // The device then takes a little and stalls: room for the next block, the buffer still
    // more than half full.
    std::thread drain([&] { fake->releaseWrites(400); });
    std::vector<std::uint8_t> more(300, 'b');
    const auto start = Clock::now();
    EXPECT_EQ(port->writeBytes(more.data(), 300), 300);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    drain.join();
    EXPECT_EQ(fake->written().size(), 400u) << "the caller went on while the device stalled";
    fake->holdWrites(false);
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 2348; }));
    EXPECT_EQ(fake->written()[2347], 'b');
}

TEST_F(Transfer, BlocksQueuedBackToBackWithoutHandlingMessagesAllGoOut) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    port->buffers().setWriteTimeout(5000);
    openQuiet();
    // Two blocks never fit at once, so every second one waits for the worker to drain the
    // buffer, and nobody handles the main thread's queue in between.
    const std::vector<std::uint8_t> block(1500, 'w');
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(port->writeBytes(block.data(), 1500), 1500) << i;
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 50u * 1500u && txEmpty > 0; }));
}

TEST_F(Transfer, AClosedPortTransfersNothingWithoutError) {
    std::uint8_t byte = 7;
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(port->writeBytes(buffer, 4), 0);
    EXPECT_EQ(port->readBytes(buffer, 4), 0);
    EXPECT_FALSE(port->writeByte(1));
    EXPECT_FALSE(port->readByte(byte));
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(port->inQueueCount(), 0);
    CommStatus status;
    status.errors = 99;
    status.comStat.inQueue = 5;
    port->readStatus(status);
    EXPECT_EQ(status.errors, 0u);
    EXPECT_EQ(status.comStat.inQueue, 0u);
}

TEST_F(Transfer, ClosingDiscardsQueuedBytesWithoutTxEmpty) {
    const int threadsBefore = testsupport::threadCount();
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    openQuiet();
    fake->holdWrites(true);
    port->writeBytes(bytes("0123456789").data(), 10);
    // A small block goes to the worker, which is then held inside the device's write.
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->calls(FakeDevice::Op::Write) == 1; }));
    port->closePort();
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() == threadsBefore; }));
    mainThread.pump();
    EXPECT_EQ(txEmpty, 0);
    EXPECT_TRUE(fake->written().empty());
}

TEST_F(Transfer, ARefusingDeviceIsRetriedWithPacingAndReportsLineErrors) {
    std::vector<std::int32_t> errors;
    port->onError([&](SerialPort&, std::int32_t bits) { errors.push_back(bits); });
    openQuiet();
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->raiseLineErrors(CE_FRAME);
    const auto start = Clock::now();
    port->writeByte('z');
    ASSERT_TRUE(pumpUntil([&] { return fake->calls(FakeDevice::Op::Write) >= 6; }));
    // The worker's paced retries wait 10, 20, 40 and 80 ms between its first five attempts; a retry
    // loop at full speed would make them within microseconds.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(errors.front(), CE_FRAME);

    // Once the device works again the byte goes out.
    fake->setFailure(FakeDevice::Op::Write, 0);
    ASSERT_TRUE(pumpUntil([&] { return fake->written() == bytes("z"); }));
}

TEST_F(Transfer, ADeviceThatStaysGoneIsReportedOncePerRunOfFailures) {
    openQuiet();
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->setFailure(FakeDevice::Op::ClearErrors, EIO);  // the status query fails as well
    port->writeByte('z');
    ASSERT_TRUE(pumpUntil([&] { return fake->calls(FakeDevice::Op::Write) >= 4; }));
    EXPECT_EQ(mainThread.reports(),
              std::vector<std::string>{withSystemText("Error retrieving statistics (5), ", EIO)});

    // A write that gets through ends the run: the next failure is reported again.
    fake->setFailure(FakeDevice::Op::Write, 0);
    ASSERT_TRUE(pumpUntil([&] { return fake->written() == bytes("z"); }));
    fake->setFailure(FakeDevice::Op::Write, EIO);
    port->writeByte('y');
    ASSERT_TRUE(pumpUntil([&] { return mainThread.reports().size() == 2; }));
}

// A caller waiting for room on a refusing device sleeps: only the worker tries the device
// again, and the failure reaches the error report once however long the caller waits.
TEST_F(Transfer, ACallerWaitingForRoomOnARefusingDeviceOnlySleeps) {
    port->buffers().setWriteTimeout(700);
    openQuiet();
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->setFailure(FakeDevice::Op::ClearErrors, EIO);
    const std::vector<std::uint8_t> full(2048, 'f');
    ASSERT_EQ(port->writeBytes(full.data(), 2048), 2048);
    EXPECT_THROW(port->writeBytes(full.data(), 100), CommError);
    ASSERT_TRUE(pumpUntil([&] { return fake->calls(FakeDevice::Op::Write) >= 5; }));
    mainThread.pump();
    EXPECT_EQ(mainThread.reports().size(), 1u);
    for (const std::thread::id writer : fake->writerThreads())
        EXPECT_NE(writer, std::this_thread::get_id());
}

TEST_F(Transfer, DirectWritesReturnWhatTheDeviceTook) {
    port->setDirectWrite(true);
    port->buffers().setReadTimeout(100);
    openQuiet();
    EXPECT_EQ(port->writeBytes(bytes("hello").data(), 5), 5);
    EXPECT_EQ(fake->written(), bytes("hello"));

    fake->holdWrites(true);
    const auto start = Clock::now();
    EXPECT_EQ(port->writeBytes(bytes("late").data(), 4), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(Transfer, ReadsReturnWhatIsWaitingAtOnce) {
    openQuiet();
    std::uint8_t byte = 0;
    EXPECT_FALSE(port->readByte(byte));
    fake->receive("1234");
    std::uint8_t buffer[10];
    EXPECT_EQ(port->readBytes(buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "1234");
}

TEST_F(Transfer, TheQueueCountKeepsAPendingLineErrorForTheNextStatusQuery) {
    openQuiet();
    fake->receive("ab");
    fake->raiseLineErrors(CE_RXPARITY);
    EXPECT_EQ(port->inQueueCount(), 2);
    CommStatus status;
    port->readStatus(status);
    EXPECT_EQ(status.errors, CE_RXPARITY);
    EXPECT_EQ(status.comStat.inQueue, 2u);
    port->readStatus(status);
    EXPECT_EQ(status.errors, 0u);
}

// The monitor reads ahead into an input queue of Buffers::readSize bytes; a full queue leaves
// the rest in the device, and the counts and reads see both, in order.
TEST_F(Transfer, AFullInputQueueLeavesTheRestInTheDevice) {
    int announced = 0;
    port->onRxChar([&](SerialPort&, std::int32_t count) { announced = count; });
    port->buffers().setReadSize(8);
    port->setMonitorEvents({LineEvent::RxChar});
    port->openPort();
    fake->receive("0123456789abcdefghij");
    ASSERT_TRUE(pumpUntil([&] { return announced == 8; }));
    EXPECT_EQ(fake->inQueue(), 12u);
    EXPECT_EQ(port->inQueueCount(), 20);
    std::uint8_t buffer[32];
    ASSERT_EQ(port->readBytes(buffer, 5), 5);
    // The freed room is filled from the device and announced.
    ASSERT_TRUE(pumpUntil([&] { return announced == 8 && fake->inQueue() == 7u; }));
    ASSERT_EQ(port->readBytes(buffer + 5, 32), 15);
    EXPECT_EQ(std::string(buffer, buffer + 20), "0123456789abcdefghij");
}

TEST_F(Transfer, ClosingDiscardsReceivedBytesAndTheNextOpenStartsEmpty) {
    const int threadsBefore = testsupport::threadCount();
    std::vector<std::int32_t> counts;
    port->onRxChar([&](SerialPort&, std::int32_t count) { counts.push_back(count); });
    port->openPort();
    fake->receive("old");
    ASSERT_TRUE(pumpUntil([&] { return counts.size() == 1; }));
    ASSERT_EQ(fake->inQueue(), 0u) << "read ahead into the port";
    port->closePort();
    // The fake is reopened in place: the previous workers must be gone before it is.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() == threadsBefore; }));
    port->openPort();
    EXPECT_EQ(port->inQueueCount(), 0);
    std::uint8_t byte = 0;
    EXPECT_FALSE(port->readByte(byte));
    fake->receive("n");
    ASSERT_TRUE(pumpUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<std::int32_t>{3, 1}));
    ASSERT_TRUE(port->readByte(byte));
    EXPECT_EQ(byte, 'n');
}

// Writes belong to the thread that opened the port: from another one they would interleave
// on the wire with the owner's and race closePort, so they are refused, in both write modes.
TEST_F(Transfer, AWriteFromAnotherThreadIsRefused) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "queued");
        port->setDirectWrite(direct);
        openQuiet();
        std::optional<CommErrorKind> refused;
        std::thread other([&] {
            try {
                port->writeByte('x');
            } catch (const CommError& error) {
                refused = error.kind();
            }
        });
        other.join();
        EXPECT_EQ(refused, CommErrorKind::Write);
        EXPECT_TRUE(port->writeByte('o')) << "the owner still writes";
        const auto expected = bytes(direct ? "oo" : "o");
        ASSERT_TRUE(pumpUntil([&] { return fake->written() == expected; }));
        port->closePort();
    }
}

}  // namespace
