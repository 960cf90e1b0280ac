// The whole data path of the component over a pseudo-terminal pair: the port drives the slave
// end through the tty backend, the test plays the far end on the master.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "comm/trace.h"
#include "port_transfer.h"
#include "process_stats.h"
#include "pseudo_terminal.h"
#include "random_bytes.h"
#include "write_modes.h"

namespace {

using namespace comm;

// Sends random bytes through the port in both directions and compares what arrives with what was
// sent, then tries leftovers, closing inside a handler, tracing, reopening and failed opens.
// SetUp() leaves a configured but closed port, so a test installs its handler first and then
// opens. Received bytes are handled while the test pumps mainThread_, so waits pump instead of
// sleeping. In the long transfers a separate thread plays the far end, because both sides have to
// move at once; what the two threads share meanwhile is atomic or left alone until the join.
constexpr std::size_t kTotal = 8 * 1024 * 1024;

using testsupport::randomBytes;

class PtyDataPath : public ::testing::TestWithParam<testsupport::WriteMode> {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with a descriptor that is not
        // valid.
        ASSERT_TRUE(pty_.ok());
        master_ = pty_.master();
        slavePath_ = pty_.path();
        port_ = std::make_unique<SerialPort>(mainThread_);
        port_->setDeviceName(slavePath_);
        port_->setBaudrate(Baudrate::Br115200);
        testsupport::applyWriteMode(*port_, GetParam());
        // As large as the biggest block of the writing test, so that block fills the buffer
        // exactly.
        port_->buffers().setWriteSize(8192);
        port_->buffers().setReadTimeout(10000);
        port_->buffers().setWriteTimeout(10000);
    }
    // Ends the port while the pair and mainThread_ still exist. For a port that a test has already
    // destroyed this does nothing.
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
    // The test watches this counter while the far end runs; the vector itself belongs to that
    // thread until the join.
    std::atomic<std::size_t> receivedCount{0};
    std::thread farEnd([&] {
        std::uint8_t buffer[65536];
        pollfd pfd{master_, POLLIN, 0};
        // Twenty seconds without data end the loop, so a port that stops sending fails the test
        // instead of hanging it.
        while (receivedCount < kTotal && ::poll(&pfd, 1, 20000) == 1) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.insert(received.end(), buffer, buffer + got);
            receivedCount = received.size();
        }
    });
    // The fixed seed repeats the same sequence of block sizes in each run.
    std::mt19937 random(2);
    // Mixed block sizes, from single bytes to whole buffers.
    const std::size_t sizes[] = {1, 7, 64, 500, 4096, 8192};
    const std::string failure = testsupport::writeInBlocks(
        *port_, mainThread_, sent, [&] { return sizes[random() % std::size(sizes)]; });
    // Blocks accepted by the port need not have reached the far end yet, so pumping goes on until
    // that side has counted them all. A failed write skips the wait.
    const bool arrived =
        failure.empty() &&
        mainThread_.pumpUntil([&] { return receivedCount >= kTotal; }, std::chrono::seconds(60));
    if (!failure.empty())
        pty_.closeMaster();  // ends the far end's poll
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the process.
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
    // Each announced byte is read at once, so nothing carries over and the counts must add up to
    // exactly kTotal. A byte announced twice would push the sum above it.
    port_->onRxChar([&](SerialPort& sender, std::int32_t count) {
        announced += static_cast<std::size_t>(count);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
        const std::int32_t got = sender.readBytes(buffer.data(), count);
        // Kept in a flag and judged after the transfer, since an ASSERT in here would leave just
        // the handler, not the test.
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
            // The terminal may accept fewer bytes than offered, so the offset moves on by what
            // write() reports.
            const ssize_t put = ::write(master_, sent.data() + offset,
                                        std::min<std::size_t>(kTotal - offset, 3000));
            if (put <= 0) {
                // No room after all is no failure; the loop goes back to poll and tries the same
                // bytes again.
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

// The port's loop reads the terminal itself: what a handler leaves unread is announced again
// with the bytes that follow, in order, and closing discards it.
TEST_P(PtyDataPath, UnreadBytesAreAnnouncedAgainWithTheNextAndAreGoneAfterAClose) {
    std::vector<std::uint8_t> received;
    std::vector<std::int32_t> counts;
    std::size_t unread = 0;
    bool countsAddUp = true;
    port_->onRxChar([&](SerialPort& sender, std::int32_t count) {
        counts.push_back(count);
        // A count covers the leftovers and at least one new byte, so it must exceed what was left
        // unread. The handler takes at most 7: of the first 30 bytes 23 stay behind, and after the
        // next 30 the count is 53.
        countsAddUp = countsAddUp && static_cast<std::size_t>(count) > unread;
        std::uint8_t buffer[7];
        const std::int32_t got = sender.readBytes(buffer, std::min<std::int32_t>(count, 7));
        received.insert(received.end(), buffer, buffer + got);
        unread = static_cast<std::size_t>(count - got);
    });
    port_->openPort();
    const auto sent = randomBytes(300, 5);
    for (std::size_t at = 0; at < sent.size(); at += 30) {
        ASSERT_EQ(::write(master_, sent.data() + at, 30), 30);
        const std::size_t before = counts.size();
        // Waiting for a callback after each write keeps the ten writes from merging into one
        // announcement.
        ASSERT_TRUE(mainThread_.pumpUntil([&] { return counts.size() > before; }));
    }
    EXPECT_TRUE(countsAddUp) << "a count left out bytes the handler had not read";
    // Makes sure that something is left for the close to discard. With one callback per write, 10
    // times 7 bytes are read and 230 of the 300 are still waiting.
    ASSERT_LT(received.size(), sent.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    EXPECT_EQ(received.size() + unread, sent.size());

    port_->closePort();
    port_->openPort();
    counts.clear();
    unread = 0;
    received.clear();
    ASSERT_EQ(::write(master_, "Z", 1), 1);
    ASSERT_TRUE(mainThread_.pumpUntil([&] { return !counts.empty(); }));
    // Bytes that had survived the close would be announced together with the new one and make the
    // count larger than 1.
    EXPECT_EQ(counts, std::vector<std::int32_t>{1});
    EXPECT_EQ(received, std::vector<std::uint8_t>{'Z'});
}

// A handler may close or destroy its port while the loop is calling back for received bytes.
TEST_P(PtyDataPath, AHandlerMayCloseOrDestroyThePortItIsReadingFrom) {
    int calls = 0;
    // Closes without reading, so the two bytes are still pending when the port goes down inside
    // its own callback.
    port_->onRxChar([&](SerialPort& sender, std::int32_t) {
        ++calls;
        sender.closePort();
    });
    port_->openPort();
    ASSERT_EQ(::write(master_, "ab", 2), 2);
    ASSERT_TRUE(mainThread_.pumpUntil([&] { return calls == 1; }));
    EXPECT_FALSE(port_->isPortOpen());

    port_->onRxChar([&](SerialPort&, std::int32_t) {
        // Counted before the reset, because destroying the port may take this handler and its
        // captures with it.
        ++calls;
        port_.reset();
    });
    port_->openPort();
    ASSERT_EQ(::write(master_, "cd", 2), 2);
    ASSERT_TRUE(mainThread_.pumpUntil([&] { return port_ == nullptr; }));
    // Written when the port no longer exists. The short pumping gives a callback left in the queue
    // its chance to run, which would raise calls to 3.
    ASSERT_EQ(::write(master_, "ef", 2), 2);
    mainThread_.pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(mainThread_.reports(), std::vector<std::string>{});
}

// Records on which threads received bytes were stamped.
class ReceivingThreads : public TraceSink {
  public:
    // Runs on whichever thread stamps the events, so the current thread's id tells who received
    // them. One id is stored per received byte, under the lock because several threads may record.
    void record(const TraceEvent* events, std::size_t count) noexcept override {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count; ++i)
            if (events[i].kind == TraceKind::ByteReceived)
                threads_.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, so the caller can go through it without holding up
    // recording.
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// The event monitor reads the bytes ahead, stamping them as they arrive, also while the trace
// is switched on and off during a stream; nothing is lost or reordered.
TEST_P(PtyDataPath, WhileATraceRecordsTheEventMonitorReadsAndNothingIsLostSwitching) {
    constexpr std::size_t kStream = 1 << 20;
    std::vector<std::uint8_t> received;
    int batches = 0;
    auto sink = std::make_shared<ReceivingThreads>();
    // Room for the whole stream: a full input queue leaves the rest in the device, and the read
    // that frees room takes it from there (stamping it then, as the monitor would).
    port_->buffers().setReadSize(static_cast<std::int32_t>(kStream));
    // Tells the far-end thread how far the handler has come, as that thread must not look at the
    // vector while it grows.
    std::atomic<std::size_t> handled{0};
    port_->onRxChar([&](SerialPort& sender, std::int32_t count) {
        testsupport::appendAnnounced(sender, count, received);
        handled = received.size();
        // Every second batch switches: the trace goes on at batch 2, off at 4, on at 6 and off at
        // 8.
        if (++batches % 2 == 0)
            sender.setTrace(batches % 4 == 0 ? nullptr : sink);
    });
    port_->openPort();
    const auto sent = randomBytes(kStream, 7);
    // The stream goes in eight parts, each once the one before has been handled, so that the
    // handler runs often enough to switch the trace even where the monitor reads far ahead.
    constexpr std::size_t kPart = kStream / 8;
    std::thread farEnd([&] {
        std::size_t offset = 0;
        pollfd pfd{master_, POLLOUT, 0};
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (offset < kStream && ::poll(&pfd, 1, 20000) == 1) {
            if (offset % kPart == 0 && offset > 0) {
                // The deadline ends this wait if the handler makes no progress, so that the join
                // below can return.
                while (handled < offset && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Cutting the write at the part's end makes the offset hit each multiple of kPart
            // exactly, which the check above relies on. When written in full, a part of 131072
            // bytes takes 262 writes of 500 and one of 72.
            const std::size_t partLeft = kPart - offset % kPart;
            const ssize_t put =
                ::write(master_, sent.data() + offset, std::min<std::size_t>(partLeft, 500));
            if (put > 0)
                offset += static_cast<std::size_t>(put);
            else if (errno != EAGAIN)
                break;
        }
    });
    const bool arrived =
        mainThread_.pumpUntil([&] { return received.size() >= kStream; }, std::chrono::seconds(60));
    farEnd.join();
    ASSERT_TRUE(arrived) << "received " << received.size() << " bytes";
    EXPECT_TRUE(received == sent);
    // Four batches are the least that include one switch on and one switch off.
    ASSERT_GE(batches, 4) << "the trace was never switched on and off";
    const auto threads = sink->threads();
    EXPECT_FALSE(threads.empty());
    // The handler reads on this thread, so finding its id would mean that a read, not the monitor,
    // had fetched bytes from the device.
    EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 0)
        << "bytes stamped on the main thread while the trace recorded";
}

TEST_P(PtyDataPath, TheSameDeviceCanBeReopenedAtOnceAndNothingIsLeftOver) {
    // Taken with the pair already open and the port still closed, so its descriptors are in both
    // counts.
    const int fdsBefore = testsupport::openFdCount();
    for (int cycle = 0; cycle < 50; ++cycle) {
        // Follows the previous close without a pause; a device not yet released would make this
        // throw.
        port_->openPort();
        const std::uint8_t byte = static_cast<std::uint8_t>(cycle);
        ASSERT_EQ(port_->writeBytes(&byte, 1), 1);
        port_->closePort();
    }
    // Destroyed before counting, so anything the port keeps between two opens would show up as
    // left over too.
    port_.reset();
    EXPECT_EQ(testsupport::threadCount(), 0);
    EXPECT_EQ(testsupport::openFdCount(), fdsBefore);
}

TEST_P(PtyDataPath, OpenFailuresNameTheDeviceAndTheOsReason) {
    port_->openPort();
    SerialPort second(mainThread_);
    second.setDeviceName(slavePath_);
    // Turns the exception into its text so that both failures can be compared whole. An open that
    // succeeds gives "(opened)", which matches neither expectation.
    const auto openMessage = [&] {
        try {
            second.openPort();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("(opened)");
    };
    // The first port holds the device, so the second gets error 16, EBUSY; the missing path below
    // gives 2, ENOENT.
    EXPECT_EQ(openMessage(),
              "Unable to open specified device " + slavePath_ + " (16), Device or resource busy");
    second.setDeviceName("/no/such");
    EXPECT_EQ(openMessage(),
              "Unable to open specified device /no/such (2), No such file or directory");
    EXPECT_FALSE(second.isPortOpen());
}

// Runs each test of the fixture once per write mode, with the mode's name in the test's name.
INSTANTIATE_TEST_SUITE_P(WriteModes, PtyDataPath, testsupport::kAllWriteModes,
                         testsupport::writeModeName);

}  // namespace
