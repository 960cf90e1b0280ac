// The port's trace: what it records, in which order, from which of its threads, and that it
// records nothing without a sink.
#include <gtest/gtest.h>

#include <mutex>

#include "comm/trace.h"
#include "port_fixture.h"

namespace {

using namespace comm;
using testsupport::PortTest;

// record() appends each batch in one piece under the mutex, so the events of one call stay
// together. events() hands out a copy, so a test can walk the list while the port's threads go on
// recording.
class RecordingSink : public TraceSink {
  public:
    void record(const TraceEvent* events, std::size_t count) noexcept override {
        std::lock_guard lock(mutex_);
        events_.insert(events_.end(), events, events + count);
    }
    std::vector<TraceEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    /// "rts 1", "received a", ... in the order recorded.
    std::vector<std::string> words() const {
        // Indexed with int(e.kind), so the order here has to follow the numeric values of
        // TraceKind. A kind beyond the last entry would read past the array.
        static const char* const names[] = {"opened",   "closed", "rts",    "dtr",
                                            "cts",      "dsr",    "dcd",    "sent",
                                            "received", "error",  "notsent"};
        std::vector<std::string> out;
        for (const TraceEvent& e : events()) {
            // The value of a byte event is the character itself, so 'a' gives "received a". The
            // other kinds print it as a number, as in "rts 1".
            const bool isByte = e.kind == TraceKind::ByteSent || e.kind == TraceKind::ByteReceived;
            out.push_back(std::string(names[int(e.kind)]) + " " +
                          (isByte ? std::string(1, char(e.value)) : std::to_string(e.value)));
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<TraceEvent> events_;
};

class Trace : public PortTest {
  protected:
    // Dsr and Dcd are not monitored here, yet the tests expect their levels in the trace:
    // recording does not depend on the chosen events. The handler takes out as many bytes as were
    // announced, so none pile up in the port.
    Trace() {
        port->setMonitorEvents({LineEvent::Cts, LineEvent::Error, LineEvent::RxChar});
        port->onRxChar([this](SerialPort&, std::int32_t count) {
            std::uint8_t byte;
            for (std::int32_t i = 0; i < count; ++i)
                port->readByte(byte);
        });
    }
    std::size_t recorded() const { return sink->events().size(); }

    // The fixture holds its own reference, so the events can still be read after
    // setTrace(nullptr).
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(Trace, RecordsLinesBytesAndErrorsWhereThePortObservesThem) {
    port->setTrace(sink);
    fake->setModemBits(MS_DSR_ON);
    port->openPort();
    // The monitor records the input lines it finds once it runs.
    ASSERT_TRUE(pumpUntil([&] { return recorded() == 6; }));
    // Each step waits for its count before the next one starts, which fixes the order across
    // threads: 6 events after opening, then two more per step up to 14, and "closed 0" as the
    // fifteenth.
    port->setRtsLine(true);
    // The call replaces all input bits, so MS_DSR_ON is repeated; without it a "dsr 0" would be
    // recorded as well.
    fake->setModemBits(MS_DSR_ON | MS_CTS_ON);
    ASSERT_TRUE(pumpUntil([&] { return recorded() == 8; }));
    fake->receive("ab");
    ASSERT_TRUE(pumpUntil([&] { return recorded() == 10; }));
    port->writeBytes(reinterpret_cast<const std::uint8_t*>("xy"), 2);
    ASSERT_TRUE(pumpUntil([&] { return recorded() == 12; }));
    fake->raiseLineErrors(CE_FRAME | CE_BREAK);
    ASSERT_TRUE(pumpUntil([&] { return recorded() == 14; }));
    port->closePort();
    EXPECT_EQ(sink->words(),
              (std::vector<std::string>{"opened 0", "rts 0", "dtr 0", "cts 0", "dsr 1", "dcd 0",
                                        "rts 1", "cts 1", "received a", "received b", "sent x",
                                        "sent y", "error 0", "error 3", "closed 0"}));
    const std::vector<TraceEvent> events = sink->events();
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].timeNs, events[i].timeNs) << "event " << i;
}

TEST_F(Trace, WithoutASinkNothingIsRecordedAndASinkSetWhileOpenStartsWithTheLines) {
    port->openPort();
    port->setRtsLine(true);
    fake->receive("a");
    // Once the device has been read, the byte has come into the port, so the count of zero below
    // is not just taken too early.
    ASSERT_TRUE(pumpUntil([&] { return fake->calls(testsupport::FakeDevice::Op::Read) > 0; }));
    EXPECT_EQ(recorded(), 0u);
    fake->setModemBits(MS_CTS_ON);
    port->setTrace(sink);
    // Nothing is pumped in between, so setTrace must have recorded the three levels before it
    // returned. The earlier opening and RTS change are not made up for.
    EXPECT_EQ(sink->words(), (std::vector<std::string>{"cts 1", "dsr 0", "dcd 0"}));
    port->setTrace(nullptr);
    port->setRtsLine(false);
    fake->receive("b");
    port->closePort();
    EXPECT_EQ(recorded(), 3u);
}

// The monitor reads the lines on every change, and setting a sink reads them too: a change that
// the monitor handles only after the sink was set is recorded once, not again.
TEST_F(Trace, ALineChangeSeenByTheMonitorAfterTheSinkWasSetIsRecordedOnce) {
    int ctsEvents = 0;
    port->onCts([&](SerialPort&) { ++ctsEvents; });
    port->openPort();
    // The monitor has to be in its wait before events are paused, so that the CTS change is still
    // ahead of it when setTrace reads the lines.
    ASSERT_TRUE(pumpUntil([&] { return fake->isWaiting(); }));
    fake->pauseEvents(true);
    fake->setModemBits(MS_CTS_ON);
    port->setTrace(sink);
    fake->pauseEvents(false);
    ASSERT_TRUE(pumpUntil([&] { return ctsEvents == 1; }));
    EXPECT_EQ(sink->words(), (std::vector<std::string>{"cts 1", "dsr 0", "dcd 0"}));
    // Later changes are news again.
    fake->setModemBits(0);
    ASSERT_TRUE(pumpUntil([&] { return ctsEvents == 2; }));
    EXPECT_EQ(sink->words(), (std::vector<std::string>{"cts 1", "dsr 0", "dcd 0", "cts 0"}));
    port->setTrace(nullptr);
}

}  // namespace
