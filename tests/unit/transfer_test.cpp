// Writing through the transmit worker, on the main thread or directly, reading, and the status
// queries.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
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

TEST_F(Transfer, ALargeBlockToAnIdleWorkerStartsOnTheCallersThreadAndTheWorkerTakesTheRest) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    openQuiet();
    fake->setWriteChunk(600);
    const auto caller = std::this_thread::get_id();
    const std::vector<std::uint8_t> block(1024, 'a');
    ASSERT_EQ(port->writeBytes(block.data(), 1024), 1024);
    EXPECT_EQ(fake->writerThreads().front(), caller);
    // What the device did not take at once went to the worker; the drain report comes after
    // the worker has emptied its buffer, so the worker is idle again from here on.
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 1024 && txEmpty == 1; }));
    ASSERT_EQ(fake->writerThreads().size(), 2u);
    EXPECT_NE(fake->writerThreads().back(), caller);

    // Idle again: the next large block is on the device before the call returns.
    fake->setWriteChunk(0);
    ASSERT_EQ(port->writeBytes(block.data(), 1024), 1024);
    EXPECT_EQ(fake->writerThreads().back(), caller);
    EXPECT_EQ(fake->written().size(), 2048u);
    ASSERT_TRUE(pumpUntil([&] { return txEmpty == 2; }));
}

// Small blocks always go through the worker, which merges those that follow each other into
// one write instead of a system call each.
TEST_F(Transfer, SmallBlocksGoThroughTheWorker) {
    openQuiet();
    const auto caller = std::this_thread::get_id();
    for (char c : std::string("small"))
        ASSERT_TRUE(port->writeByte(static_cast<std::uint8_t>(c)));
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 5; }));
    EXPECT_EQ(fake->written(), bytes("small"));
    for (std::thread::id writer : fake->writerThreads())
        EXPECT_NE(writer, caller);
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

TEST_F(Transfer, ABlockLargerThanTheBufferFailsAfterTheTimeoutAndQueuesNothing) {
    port->buffers().setWriteTimeout(200);
    openQuiet();
    std::vector<std::uint8_t> tooLarge(2049, 'x');
    const auto start = Clock::now();
    try {
        port->writeBytes(tooLarge.data(), 2049);
        ADD_FAILURE() << "accepted";
    } catch (const CommError& error) {
        EXPECT_STREQ(error.what(), "Output buffer is full. Please check comm status.");
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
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

    // The first attempt is the caller's own, which the held device refuses; the second the
    // worker's, which waits.
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->calls(FakeDevice::Op::Write) == 2; }));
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

// A bulk sender waits for room before nearly every block: it writes the queued bytes itself
// meanwhile, so they move without a thread switch per batch, and the worker writes what is left
// once the sender stops.
TEST_F(Transfer, ACallerWaitingForRoomWritesTheQueueItselfAndTheWorkerTakesOverAfterwards) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    port->buffers().setWriteTimeout(20000);
    openQuiet();
    fake->holdWrites(true);
    const std::vector<std::uint8_t> first(2048, 'a');
    ASSERT_EQ(port->writeBytes(first.data(), 2048), 2048);
    // The next block needs the whole buffer: the device takes the queued bytes 16 at a time,
    // each allowance once the last was used, so most are taken while the caller waits.
    std::atomic<bool> returned{false};
    std::thread device([&] {
        for (std::size_t allowed = 16; !returned && allowed <= 2048; allowed += 16) {
            fake->releaseWrites(16);
            if (!testsupport::waitFor([&] { return fake->written().size() >= allowed; }))
                return;
        }
    });
    const std::vector<std::uint8_t> second(2048, 'b');
    std::int32_t accepted = 0;
    try {
        accepted = port->writeBytes(second.data(), 2048);
    } catch (const CommError& error) {
        ADD_FAILURE() << error.what();
    }
    returned = true;
    device.join();
    ASSERT_EQ(accepted, 2048);
    const auto caller = std::this_thread::get_id();
    const std::vector<std::thread::id> whileWaiting = fake->writerThreads();
    EXPECT_GE(std::count(whileWaiting.begin(), whileWaiting.end(), caller), 64)
        << "the caller left the queued bytes to the worker while it waited";

    fake->holdWrites(false);
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == 4096u && txEmpty > 0; }));
    EXPECT_EQ(fake->written(), bytes(std::string(2048, 'a') + std::string(2048, 'b')));
    EXPECT_NE(fake->writerThreads().back(), caller) << "the rest waited for the caller";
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

// Queued writes on the main thread where the loop cannot watch the device (no descriptor here):
// the transmit worker writes them, without the loop's help.
TEST_F(Transfer, WritesOnTheMainThreadFallBackToTheWorkerWithoutADescriptor) {
    port->setWriteOnMainThread(true);
    openQuiet();
    EXPECT_TRUE(port->writeByte('k'));
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->written() == bytes("k"); }));
    EXPECT_NE(fake->writerThreads().front(), std::this_thread::get_id());
}

#ifdef __linux__
// Queued writes on the main thread, on a fake whose descriptor (an eventfd) always polls
// writable: only the loop, or a caller waiting for room, writes.
class TransferOnMainThread : public Transfer {
  protected:
    TransferOnMainThread() {
        fake->setWritableFd(writable_);
        port->setWriteOnMainThread(true);
    }
    ~TransferOnMainThread() override {
        port.reset();
        ::close(writable_);
    }
    /// Pumps a few times; returns how many callbacks and tasks ran.
    int pumpSome() {
        int ran = 0;
        for (int i = 0; i < 5; ++i)
            ran += mainThread.pumpFor(std::chrono::milliseconds(2));
        return ran;
    }

    int writable_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

TEST_F(TransferOnMainThread, SmallBlocksWaitForTheLoopWhichWritesThemInOneGoAndThenRests) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    openQuiet();
    ASSERT_EQ(port->writeBytes(bytes("abc").data(), 3), 3);
    ASSERT_EQ(port->writeBytes(bytes("def").data(), 3), 3);
    EXPECT_EQ(fake->calls(FakeDevice::Op::Write), 0) << "written before the loop ran";
    ASSERT_TRUE(pumpUntil([&] { return txEmpty == 1; }));
    EXPECT_EQ(fake->written(), bytes("abcdef"));
    EXPECT_EQ(fake->calls(FakeDevice::Op::Write), 1);
    EXPECT_EQ(fake->writerThreads(), std::vector<std::thread::id>{std::this_thread::get_id()});
    // Nothing queued: the always-writable descriptor no longer calls back.
    EXPECT_EQ(pumpSome(), 0);
    EXPECT_EQ(txEmpty, 1);
}

TEST_F(TransferOnMainThread, ACallerWaitingForRoomWritesItselfInOrderAndGivesUpAfterItsTimeout) {
    port->buffers().setWriteTimeout(200);
    openQuiet();
    fake->setWriteChunk(3);
    // Ten times what the buffer holds, never returning to the loop: the caller writes the
    // queued bytes itself, three at a time, and the buffer wraps around inside blocks.
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(queueNumberedBlocks(1000, expected));
    EXPECT_GE(fake->written().size(), expected.size() - 2048);
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == expected.size(); }));
    EXPECT_EQ(fake->written(), bytes(expected));

    // A stalled device: the buffer fills, and the block that does not fit is refused once
    // the write timeout has passed, queueing nothing.
    fake->holdWrites(true);
    const std::vector<std::uint8_t> block(1024, 'x');
    EXPECT_EQ(port->writeBytes(block.data(), 1024), 1024);
    EXPECT_EQ(port->writeBytes(block.data(), 1024), 1024);
    const auto start = Clock::now();
    EXPECT_THROW(port->writeByte('y'), CommError);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    fake->holdWrites(false);
    ASSERT_TRUE(pumpUntil([&] { return fake->written().size() == expected.size() + 2048; }));
}

TEST_F(TransferOnMainThread, ARefusedWriteIsReportedOnceAndTriedAgainWithTheNextWrite) {
    std::vector<std::int32_t> errors;
    port->onError([&](SerialPort&, std::int32_t bits) { errors.push_back(bits); });
    openQuiet();
    fake->setFailure(FakeDevice::Op::Write, EIO);
    fake->raiseLineErrors(CE_FRAME);
    port->writeByte('z');
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), CE_FRAME);
    // The failed device still polls writable: the loop must not keep trying it meanwhile.
    const int attempts = fake->calls(FakeDevice::Op::Write);
    pumpSome();
    EXPECT_EQ(fake->calls(FakeDevice::Op::Write), attempts);

    fake->setFailure(FakeDevice::Op::Write, 0);
    port->writeByte('y');
    ASSERT_TRUE(pumpUntil([&] { return fake->written() == bytes("zy"); }));

    // A caller waiting for room on a failing device paces its attempts (10, 20, 40, 80 ms
    // apart) until its time is up, where trying at full speed would make thousands.
    port->buffers().setWriteTimeout(200);
    fake->setFailure(FakeDevice::Op::Write, EIO);
    const std::vector<std::uint8_t> full(2048, 'f');
    ASSERT_EQ(port->writeBytes(full.data(), 2048), 2048);
    const int before = fake->calls(FakeDevice::Op::Write);
    EXPECT_THROW(port->writeByte('w'), CommError);
    EXPECT_LT(fake->calls(FakeDevice::Op::Write) - before, 20);
}

TEST_F(TransferOnMainThread, ClosingDiscardsQueuedBytesAndTheNextOpenStartsEmpty) {
    int txEmpty = 0;
    port->onTxEmpty([&](SerialPort&) { ++txEmpty; });
    openQuiet();
    port->writeBytes(bytes("lost").data(), 4);
    port->closePort();
    fake->reopen();
    openQuiet();
    port->writeBytes(bytes("kept").data(), 4);
    ASSERT_TRUE(pumpUntil([&] { return txEmpty == 1; }));
    EXPECT_EQ(fake->written(), bytes("kept"));
}
#endif

}  // namespace
