// Line errors end to end: a listener whose PC side runs at the wrong rate hears the modem's
// characters garbled, the simulator reports the framing errors over RFC 2217 beside the bytes,
// and the port raises onRxChar for the bytes and onError for their errors, in that order.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "comm/line_types.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "sim/background_simulator.h"

namespace {

using namespace std::chrono_literals;

sim::SimulatorConfig quickModems() {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = 0ms;
    config.link.modem.airRate = std::numeric_limits<double>::infinity();
    return config;
}

TEST(LineErrors, CharactersHeardAtTheWrongRateReachOnRxCharAndThenOnError) {
    sim::BackgroundSimulator simulator(quickModems());
    comm::PumpedMainThread mainThread;

    comm::SerialPort sender(mainThread);
    sender.setDeviceName(simulator.urlA());
    sender.setBaudrate(comm::Baudrate::Br9600);  // the modem's own rate: it hears clean bytes
    sender.setMonitorEvents({comm::LineEvent::Cts});
    bool cts = false;
    sender.onCts([&](comm::SerialPort& port) { cts = port.readModemLine(comm::ModemLine::Cts); });

    // Twice the modem's rate: the stop bit is sampled inside the character, where 'U' (0x55)
    // has a low data bit, so every character comes with a framing error (and the receiver
    // finds a second start edge in each).
    comm::SerialPort listener(mainThread);
    listener.setDeviceName(simulator.urlB());
    listener.setBaudrate(comm::Baudrate::Br19200);
    listener.setMonitorEvents({comm::LineEvent::RxChar, comm::LineEvent::Error});
    std::vector<std::string> events;
    std::int32_t received = 0;
    std::int32_t errors = 0;
    listener.onRxChar([&](comm::SerialPort& port, std::int32_t count) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        received += port.readBytes(bytes.data(), count);
        events.emplace_back("rx");
    });
    listener.onError([&](comm::SerialPort&, std::int32_t bits) {
        errors |= bits;
        events.emplace_back("error");
    });

    listener.openPort();
    sender.openPort();
    sender.setRtsLine(true);
    ASSERT_TRUE(mainThread.pumpUntil([&] { return cts; }, 10s));
    const std::vector<std::uint8_t> text(32, 'U');
    ASSERT_EQ(sender.writeBytes(text.data(), static_cast<std::int32_t>(text.size())), 32);

    ASSERT_TRUE(
        mainThread.pumpUntil([&] { return received > 0 && (errors & comm::CE_FRAME) != 0; }, 10s))
        << "received " << received << " bytes, error bits " << errors;
    // Each error is reported after the bytes it came with.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "rx");
    EXPECT_EQ(errors & comm::CE_BREAK, 0) << "'U' is not a line held low";
}

}  // namespace
