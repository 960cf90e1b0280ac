// Line events reach the port's user on the main thread, batch by batch, in a fixed order.
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "port_fixture.h"
#include "process_stats.h"
#include "test_wait.h"

namespace {

using namespace comm;
using testsupport::PortTest;

class Dispatch : public PortTest {
  protected:
    /// Monitors every event and records each handler call as a word.
    void recordEverything() {
        LineEvents all;
        for (int i = 0; i < kLineEventCount; ++i)
            all.insert(static_cast<LineEvent>(i));
        port->setMonitorEvents(all);
        port->setDirectWrite(true);  // the device's own transmit-empty is monitored then
        const std::pair<const char*, void (SerialPort::*)(SerialPort::NotifyHandler)> notifiers[] =
            {
                {"cts", &SerialPort::onCts},           {"dsr", &SerialPort::onDsr},
                {"rlsd", &SerialPort::onRlsd},         {"ring", &SerialPort::onRing},
                {"break", &SerialPort::onBreak},       {"rxflag", &SerialPort::onRxFlag},
                {"txempty", &SerialPort::onTxEmpty},   {"perr", &SerialPort::onPErr},
                {"rx80full", &SerialPort::onRx80Full}, {"event1", &SerialPort::onEvent1},
                {"event2", &SerialPort::onEvent2},
            };
        for (const auto& [name, setter] : notifiers) {
            std::string word = name;
            (port.get()->*setter)([this, word](SerialPort& sender) {
                EXPECT_EQ(&sender, port.get());
                calls.push_back(word);
            });
        }
        port->onRxChar([this](SerialPort&, std::int32_t count) {
            calls.push_back("rx" + std::to_string(count));
        });
        port->onError([this](SerialPort&, std::int32_t errors) {
            calls.push_back("error" + std::to_string(errors));
        });
    }

    /// Delivers one batch: everything `script` does reaches the monitor in a single wait.
    void batch(const std::function<void()>& script) {
        fake->pauseEvents(true);
        script();
        fake->pauseEvents(false);
    }

    bool pumpUntilCalls(std::size_t count) {
        return pumpUntil([&] { return calls.size() >= count; });
    }

    std::vector<std::string> calls;
};

TEST_F(Dispatch, ABatchIsDeliveredInItsFixedOrder) {
    recordEverything();
    port->openPort();
    batch([&] {
        fake->raiseEvents(EV_EVENT2 | EV_EVENT1 | EV_RX80FULL | EV_PERR | EV_BREAK | EV_TXEMPTY |
                          EV_RLSD | EV_RING | EV_DSR | EV_CTS | EV_RXFLAG);
        fake->raiseLineErrors(CE_OVERRUN);
    });
    ASSERT_TRUE(pumpUntilCalls(12));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"error2", "rxflag", "cts", "dsr", "ring", "rlsd", "txempty",
                                        "break", "perr", "rx80full", "event1", "event2"}));
    CommStatus status;
    port->readStatus(status);
    EXPECT_EQ(status.errors, 0u) << "the query of the batch cleared the error state";
}

TEST_F(Dispatch, ReceivedBytesComeFirstWithTheirCount) {
    recordEverything();
    port->openPort();
    batch([&] {
        fake->setModemBits(MS_CTS_ON);
        fake->receive("abc");
    });
    ASSERT_TRUE(pumpUntilCalls(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx3", "cts"}));

    // Bytes left unread count again with the next arrival.
    calls.clear();
    fake->receive("d");
    ASSERT_TRUE(pumpUntilCalls(1));
    EXPECT_EQ(calls, std::vector<std::string>{"rx4"});
}

TEST_F(Dispatch, AnEmptyQueueGivesNoRxCharButTheRestOfTheBatch) {
    recordEverything();
    port->openPort();
    batch([&] { fake->raiseEvents(EV_RXCHAR | EV_CTS); });
    ASSERT_TRUE(pumpUntilCalls(1));
    EXPECT_EQ(calls, std::vector<std::string>{"cts"});
}

TEST_F(Dispatch, LineErrorsThatCameWithBytesReachOnErrorAfterThem) {
    recordEverything();
    // The handler asks for the queue count, as handlers do; that query must not swallow the
    // error that came with the bytes.
    port->onRxChar([&](SerialPort& sender, std::int32_t count) {
        calls.push_back("rx" + std::to_string(count) + "/" + std::to_string(sender.inQueueCount()));
    });
    port->openPort();
    batch([&] {
        fake->receive("x");
        fake->raiseLineErrors(CE_FRAME);
        fake->raiseEvents(EV_CTS);
    });
    ASSERT_TRUE(pumpUntilCalls(3));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx1/1", "error8", "cts"}));
}

TEST_F(Dispatch, BytesAHandlerLeavesCountAgainWithTheNextArrival) {
    recordEverything();
    std::string read;
    port->onRxChar([&](SerialPort& sender, std::int32_t count) {
        calls.push_back("rx" + std::to_string(count));
        std::uint8_t buffer[2];
        const std::int32_t got = sender.readBytes(buffer, 2);
        read.append(buffer, buffer + got);
    });
    port->openPort();
    fake->receive("abcdef");
    ASSERT_TRUE(pumpUntilCalls(1));
    fake->receive("g");
    ASSERT_TRUE(pumpUntilCalls(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx6", "rx5"}));
    EXPECT_EQ(read, "abcd");
}

TEST_F(Dispatch, AFailingRxCharHandlerSkipsOnlyTheRestOfItsBatch) {
    recordEverything();
    bool fail = true;
    port->onRxChar([&](SerialPort&, std::int32_t count) {
        calls.push_back("rx" + std::to_string(count));
        if (fail)
            throw CommError("handler failed");
    });
    port->openPort();
    batch([&] {
        fake->receive("ab");
        fake->raiseEvents(EV_CTS);
    });
    ASSERT_TRUE(pumpUntil([&] { return !mainThread.reports().empty(); }));
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{"handler failed"});
    EXPECT_EQ(calls, std::vector<std::string>{"rx2"});

    fail = false;
    batch([&] {
        fake->receive("c");
        fake->raiseEvents(EV_DSR);
    });
    ASSERT_TRUE(pumpUntilCalls(3));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx2", "rx3", "dsr"}));
}

TEST_F(Dispatch, AFailingErrorHandlerIsReportedAndTheBatchGoesOn) {
    recordEverything();
    port->onError([&](SerialPort&, std::int32_t errors) {
        calls.push_back("error" + std::to_string(errors));
        throw CommError("error handler failed");
    });
    port->openPort();
    batch([&] {
        fake->raiseLineErrors(CE_BREAK | CE_FRAME);
        fake->raiseEvents(EV_CTS);
    });
    ASSERT_TRUE(pumpUntilCalls(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"error24", "cts"}));
    EXPECT_EQ(mainThread.reports(), std::vector<std::string>{"error handler failed"});
    EXPECT_EQ(mainThread.reportSenders(), std::vector<const void*>{port.get()});
}

TEST_F(Dispatch, StopWhileWaitingCallsNothing) {
    const int threadsBefore = testsupport::threadCount();
    recordEverything();
    port->openPort();
    ASSERT_TRUE(testsupport::waitFor([&] { return fake->isWaiting(); }));
    port->closePort();
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::threadCount() == threadsBefore; }));
    EXPECT_EQ(mainThread.pump(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dispatch, AClosedPortStillDeliversTheNotifyBitsOfAPendingBatch) {
    recordEverything();
    port->openPort();
    batch([&] {
        fake->receive("ab");
        fake->raiseEvents(EV_CTS);
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return mainThread.pending() == 1; }));
    port->closePort();
    ASSERT_TRUE(pumpUntilCalls(1));
    EXPECT_EQ(calls, std::vector<std::string>{"cts"});
}

// A handler that runs a nested event loop (an error box, a modal dialog) while bytes keep
// coming: what arrives meanwhile waits until the handler has returned, so handlers never
// overlap and the bytes keep their order.
TEST_F(Dispatch, AHandlerThatRunsANestedLoopIsNeverEnteredAgainBeforeItReturns) {
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    int next = 0;
    std::string got;
    port->onRxChar([&](SerialPort& sender, std::int32_t) {
        ++depth;
        deepest = std::max(deepest, depth);
        std::uint8_t buffer[64];
        const std::int32_t count = sender.readBytes(buffer, sizeof buffer);
        const std::string batch(buffer, buffer + count);
        if (++calls % 5 == 0) {
            // More bytes arrive and are handed off while the nested loop runs.
            for (int i = 0; i < 3; ++i) {
                fake->receive(std::string(1, static_cast<char>('a' + next++ % 26)));
                mainThread.pumpUntil([&] { return mainThread.pending() > 0; },
                                     std::chrono::milliseconds(200));
                mainThread.pump();
            }
        }
        got += batch;
        --depth;
    });
    port->setMonitorEvents({LineEvent::RxChar});
    port->openPort();
    while (calls < 30) {
        fake->receive(std::string(1, static_cast<char>('a' + next++ % 26)));
        ASSERT_TRUE(pumpUntil([&] { return got.size() == static_cast<std::size_t>(next); }))
            << got.size() << " of " << next;
    }
    EXPECT_EQ(deepest, 1);
    std::string expected;
    for (int i = 0; i < next; ++i)
        expected += static_cast<char>('a' + i % 26);
    EXPECT_EQ(got, expected);
}

// Both workers hand off into the port's one pending set. What they learn while a batch is in
// delivery (its handler runs a nested loop) comes after that batch, once each, in the fixed
// order rather than in the order it happened: here a drained transmit buffer, then a CTS
// change, then bytes.
TEST_F(Dispatch, NewsFromBothWorkersDuringADeliveryComeAfterItOnceEachInTheFixedOrder) {
    int depth = 0;
    int deepest = 0;
    int nestedTasks = 0;
    port->setMonitorEvents({LineEvent::RxChar, LineEvent::Cts, LineEvent::TxEmpty});
    port->onCts([&](SerialPort&) { calls.push_back("cts"); });
    port->onTxEmpty([&](SerialPort&) { calls.push_back("txempty"); });
    port->onRxChar([&](SerialPort& sender, std::int32_t) {
        deepest = std::max(deepest, ++depth);
        std::uint8_t buffer[16];
        const std::int32_t count = sender.readBytes(buffer, sizeof buffer);
        calls.push_back("rx:" + std::string(buffer, buffer + count));
        if (calls.size() == 1) {
            fake->pauseEvents(true);
            sender.writeByte('w');
            // The transmit worker's drain is the first news after the batch was taken: it
            // posts the hand-off.
            EXPECT_TRUE(testsupport::waitFor([&] { return mainThread.pending() > 0; }));
            fake->setModemBits(MS_CTS_ON);
            fake->receive("b");
            const int waits = fake->calls(testsupport::FakeDevice::Op::WaitEvent);
            fake->pauseEvents(false);
            // The monitor took both in one wait, handed them off and waits again.
            EXPECT_TRUE(testsupport::waitFor([&] {
                return fake->inQueue() == 0 &&
                       fake->calls(testsupport::FakeDevice::Op::WaitEvent) > waits &&
                       fake->isWaiting();
            }));
            // The nested loop runs the hand-off, which leaves the news to this delivery.
            nestedTasks = mainThread.pump();
        }
        --depth;
    });
    port->openPort();
    fake->receive("a");
    ASSERT_TRUE(pumpUntilCalls(4));
    // Nothing comes twice.
    mainThread.pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx:a", "rx:b", "cts", "txempty"}));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(nestedTasks, 1);
}

}  // namespace
