// Workers end by themselves after a close, and nothing they hand off outlives the port.
#include <gtest/gtest.h>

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
        fake->setModemBits(cycle % 2 ? MS_CTS_ON : 0);
        port->writeBytes(block.data(), static_cast<std::int32_t>(block.size()));
        mainThread.pump();
        port->closePort();
        mainThread.pump();
    }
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
    ASSERT_TRUE(testsupport::waitFor([&] { return mainThread.pending() == 2; }));
    port.reset();
    // The destructor released both workers from their hand-offs and joined them.
    EXPECT_EQ(testsupport::threadCount(), threadsBefore);
    mainThread.pump();
    EXPECT_FALSE(called);
}

}  // namespace
