// Workers end by themselves after a close, and nothing they hand off outlives the port.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "port_fixture.h"
#include "process_stats.h"
#include "test_wait.h"

namespace {

using namespace comm;
using testsupport::FakeDevice;
using testsupport::PortTest;

class Lifetime : public PortTest {};

TEST_F(Lifetime, ManyOpenCloseCyclesWithTrafficLeaveNoThreadOrDescriptor) {
    const int threadsBefore = testsupport::threadCount();
    const int fdsBefore = testsupport::openFdCount();
    std::int64_t received = 0;
    port->onRxChar([&](SerialPort& sender, std::int32_t count) {
        std::uint8_t buffer[64];
        // The buffer takes 64 bytes at a time, so a larger count needs several reads; a read of 0
        // ends the loop, which would otherwise never finish.
        while (count > 0) {
            const std::int32_t got = sender.readBytes(buffer, std::min<std::int32_t>(count, 64));
            if (got == 0)
                break;
            received += got;
            count -= got;
        }
    });
    int ctsChanges = 0;
    port->onCts([&](SerialPort&) { ++ctsChanges; });
    port->setMonitorEvents({LineEvent::Cts, LineEvent::RxChar, LineEvent::Error});
    const std::vector<std::uint8_t> block(100, 'q');
    for (int cycle = 0; cycle < 1000; ++cycle) {
        port->openPort();
        fake->receive("abc");
        // Even cycles clear CTS and odd ones raise it, so the line differs from one cycle to the
        // next.
        fake->setModemBits(cycle % 2 ? MS_CTS_ON : 0);
        port->writeBytes(block.data(), static_cast<std::int32_t>(block.size()));
        // This handles only what the workers have handed off by now, which may be nothing; that is
        // why the totals are checked for being above zero and not for exact values.
        mainThread.pump();
        port->closePort();
        mainThread.pump();
    }
    // Workers may still be winding down after the last close, so the count is polled until it is
    // back at its starting value.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return testsupport::threadCount() == threadsBefore; }));
    // Stopped workers keep their wake-up descriptors until the port joins them: at the next
    // open, or when the port goes.
    port.reset();
    EXPECT_EQ(testsupport::openFdCount(), fdsBefore);
    EXPECT_GT(received, 0);
    EXPECT_GT(ctsChanges, 0);
}

TEST_F(Lifetime, DestroyingThePortWithAHandOffPendingRunsNothing) {
    const int threadsBefore = testsupport::threadCount();
    bool called = false;
    port->onRxChar([&](SerialPort&, std::int32_t) { called = true; });
    port->onTxEmpty([&](SerialPort&) { called = true; });
    port->openPort();
    fake->receive("x");
    port->writeByte('y');
    // Both workers' news wait in the port's one hand-off.
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->written().size() == 1; }));
    // The written byte shows that the transmit worker has run; exactly one pending task shows that
    // its news and the received byte share a hand-off.
    ASSERT_TRUE(testsupport::waitFor([&] { return mainThread.pending() == 1; }));
    port.reset();
    // The destructor joined both workers.
    EXPECT_EQ(testsupport::threadCount(), threadsBefore);
    // The task posted before the destruction may still be in the queue; running it now must not
    // reach the handlers of the destroyed port.
    mainThread.pump();
    EXPECT_FALSE(called);
}

// Every handler may destroy the port it belongs to; nothing of the port runs afterwards.
TEST(DestroyFromHandler, EachHandlerMayDestroyItsPort) {
    const char* const kHandlers[] = {"open", "rx", "error", "cts", "txempty"};
    for (const std::string which : kHandlers) {
        SCOPED_TRACE(which);
        // Declared before the port, so it is destroyed after it even when the round ends early.
        PumpedMainThread mainThread;
        auto fake = std::make_shared<FakeDevice>();
        auto port = std::make_unique<SerialPort>(mainThread);
        port->setDeviceOpener(fake->opener());
        port->setMonitorEvents({LineEvent::Cts, LineEvent::Error, LineEvent::RxChar});
        bool destroyed = false;
        std::vector<std::string> afterwards;
        // Shared by the handlers: the one named by this round destroys the port, and a call that
        // comes after that is recorded as a failure.
        const auto handle = [&](const std::string& name) {
            if (destroyed)
                afterwards.push_back(name);
            if (name != which || destroyed)
                return;
            // Set before the reset, so a handler called from inside the destructor already counts
            // as running afterwards.
            destroyed = true;
            port.reset();
        };
        port->onOpen([&](SerialPort&) { handle("open"); });
        port->onRxChar([&](SerialPort&, std::int32_t) { handle("rx"); });
        port->onError([&](SerialPort&, std::int32_t) { handle("error"); });
        port->onCts([&](SerialPort&) { handle("cts"); });
        port->onTxEmpty([&](SerialPort&) { handle("txempty"); });
        // Records without looking at the flag, so the empty list expected below also demands that
        // no close is announced during the destruction.
        port->onClose([&](SerialPort&) { afterwards.push_back("close"); });
        port->beginTeardown();
        // A handler empties the unique_ptr, so the calls below go through a plain pointer, which
        // is valid only until destroyed is set.
        SerialPort* raw = port.get();
        raw->openPort();
        // In the "open" round the port can already be gone here, and touching it again would be
        // use after free.
        if (!destroyed) {
            // Pausing lets the byte, the error and the CTS change reach the monitor as one batch,
            // so in the "rx" round the error and cts calls are still outstanding when the port
            // disappears.
            fake->pauseEvents(true);
            fake->receive("x");
            fake->raiseLineErrors(CE_FRAME);
            fake->setModemBits(MS_CTS_ON);
            fake->pauseEvents(false);
            if (which == "txempty")
                raw->writeByte('t');
        }
        ASSERT_TRUE(mainThread.pumpUntil([&] { return destroyed; }));
        // Leaves time for leftover tasks to run, so that a late handler call would show up in the
        // list.
        mainThread.pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(afterwards, std::vector<std::string>{});
        EXPECT_EQ(testsupport::threadCount(), 0);
    }
}

// Events of one open that were not delivered before the next open are never delivered.
TEST(Sessions, EventsOfAClosedSessionNeverFollowTheNextOpen) {
    PumpedMainThread mainThread;
    std::vector<std::shared_ptr<FakeDevice>> fakes;
    // Outlives the port, whose destruction closes it and records that too.
    std::vector<std::string> calls;
    SerialPort port(mainThread);
    // Each open gets a device of its own, so fakes.back() is the one the current session uses.
    port.setDeviceOpener([&](const std::string&, int&) -> std::shared_ptr<Device> {
        fakes.push_back(std::make_shared<FakeDevice>());
        return fakes.back();
    });
    port.setMonitorEvents({LineEvent::Cts});
    port.onOpen([&](SerialPort&) { calls.push_back("open"); });
    port.onClose([&](SerialPort&) { calls.push_back("close"); });
    port.onCts([&](SerialPort&) { calls.push_back("cts"); });
    port.openPort();
    fakes.back()->setModemBits(MS_CTS_ON);
    // The CTS news must be queued before the close; otherwise the test could pass without a stale
    // event ever existing.
    ASSERT_TRUE(testsupport::waitFor([&] { return mainThread.pending() > 0; }));
    port.closePort();
    port.openPort();
    mainThread.pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "close", "open"}));
}

// The nice value of the running thread named `name`, or nullopt while there is none.
std::optional<int> niceOf(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name stands in parentheses and may itself contain spaces or a parenthesis, so the
        // fields are counted from the last one: "12 (comm-events) S 1" leaves "S 1".
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        // After the name: state is the first field, nice the seventeenth.
        for (int i = 0; i < 17; ++i)
            fields >> field;
        return std::stoi(field);
    }
    return std::nullopt;
}

TEST_F(Lifetime, APrioritySetRightAfterOpenIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "the check reads Linux nice values; Windows priorities are not nice values";
#endif
    port->setMonitorEvents({LineEvent::Cts});
    for (int cycle = 0; cycle < 100; ++cycle) {
        port->setEventPriority(ThreadPriority::Normal);
        port->openPort();
        // Set while the new worker may still be starting, so its own start-up must not put the
        // earlier Normal back.
        port->setEventPriority(ThreadPriority::Lowest);
        ASSERT_TRUE(testsupport::waitFor([] { return niceOf("comm-events") == 10; }))
            << "cycle " << cycle;
        port->closePort();
        // The old worker must be gone before the next cycle, or niceOf could find it, still at 10,
        // and pass without looking at the new one.
        ASSERT_TRUE(testsupport::waitFor([] { return testsupport::threadCount() == 0; }));
    }
}

// Reads and status queries may run on another thread while the main thread opens and closes.
TEST_F(Lifetime, ReadsOnAnotherThreadRaceNoClose) {
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        std::uint8_t buffer[16];
        while (!done.load()) {
            // An exception leaving the thread function would terminate the whole process, so it is
            // counted here and checked after the join.
            try {
                port->readBytes(buffer, 16);
                port->inQueueCount();
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });
    port->setMonitorEvents({});
    for (int cycle = 0; cycle < 2000; ++cycle) {
        port->openPort();
        fake->receive("abc");
        port->closePort();
    }
    // Must come before the join, since the reader loops until it sees the flag.
    done.store(true);
    reader.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(Lifetime, ALostDeviceIsReportedOnceAfterItsLastBytes) {
    std::vector<std::string> calls;
    port->onRxChar(
        [&](SerialPort&, std::int32_t count) { calls.push_back("rx" + std::to_string(count)); });
    port->onDeviceLost([&](SerialPort& sender) {
        // Losing the device does not close the port by itself; that is left to its user.
        EXPECT_TRUE(sender.isPortOpen());
        calls.push_back("lost");
    });
    port->openPort();
    // Holds the monitor back until both the bytes and the loss are in place, so the order of the
    // two calls is put to the test.
    fake->pauseEvents(true);
    fake->receive("ab");
    fake->loseDevice();
    fake->pauseEvents(false);
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx2", "lost"}));

    // The transmit worker finds the device gone too, and neither worker keeps at it.
    port->writeByte('x');
    // Taken after the loss was reported; an unchanged count 300 ms later shows that the monitor
    // has stopped waiting on the device.
    const int waits = fake->calls(FakeDevice::Op::WaitEvent);
    mainThread.pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(fake->calls(FakeDevice::Op::WaitEvent), waits);
    // A few write attempts are allowed, but a worker retrying without pause would pass 20 well
    // within the 300 ms.
    EXPECT_LT(fake->calls(FakeDevice::Op::Write), 20);
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{});
}

}  // namespace
