// Our component on both ends of the simulated radio link, as a headless program would use it.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "network_transfer.h"
#include "network_transfer_support.h"

namespace bench {

namespace {

// A transfer that has moved nothing for this long has lost bytes in the simulator.
constexpr auto kStallTimeout = std::chrono::seconds(5);

// The modem's own line format: any other one would make the simulator garble the bytes as a
// real UART at the wrong rate would. Buffers as the pty rows set them.
void configure(comm::SerialPort& port, const std::string& url) {
    port.setDeviceName(url);
    port.setBaudrate(comm::Baudrate::Br9600);
    port.buffers().setWriteSize(65536);
    port.buffers().setWriteTimeout(60000);
    port.buffers().setReadTimeout(60000);
}

// Raises RTS on `port` and runs the loop until the simulator has granted CTS.
void keyUp(comm::SerialPort& port, comm::PumpedMainThread& loop) {
    bool cts = false;
    port.onCts(
        [&cts](comm::SerialPort& sender) { cts = sender.readModemLine(comm::ModemLine::Cts); });
    port.setRtsLine(true);
    if (!loop.pumpUntil([&cts] { return cts; }, kStallTimeout))
        throw std::runtime_error("the simulator did not grant CTS on port A");
    port.onCts(nullptr);
}

// Queued writes of one block each; the loop runs once per 4096 bytes, as in the pty rows, so
// that the receiving port's hand-offs are served while the sender works.
void sendAll(comm::SerialPort& port, comm::PumpedMainThread& loop,
             std::span<const std::uint8_t> data, std::size_t block) {
    constexpr std::size_t kLoopEvery = 4096;
    std::size_t offset = 0;
    std::size_t looped = 0;
    while (offset < data.size()) {
        const auto size = static_cast<std::int32_t>(std::min(block, data.size() - offset));
        if (offset - looped >= kLoopEvery || offset == 0) {
            loop.pump();
            looped = offset;
        }
        offset += static_cast<std::size_t>(port.writeBytes(data.data() + offset, size));
    }
}

// Runs the loop until `received` reaches `total`; false when nothing arrived for
// kStallTimeout.
bool receiveRest(comm::PumpedMainThread& loop, const std::size_t& received, std::size_t total) {
    std::size_t seen = received;
    auto progress = Clock::now();
    while (received < total) {
        loop.pumpFor(std::chrono::milliseconds(500));
        if (received != seen) {
            seen = received;
            progress = Clock::now();
        } else if (Clock::now() - progress > kStallTimeout) {
            return false;
        }
    }
    return true;
}

}  // namespace

NetworkSample commThroughSimulator(const std::string& simulator, std::span<const std::uint8_t> data,
                                   std::size_t block) {
    SimulatorProcess sim(simulator, unlimitedLinkArguments());
    comm::PumpedMainThread loop;
    std::vector<std::uint8_t> buffer(data.size());
    std::size_t received = 0;
    comm::SerialPort receiver(loop);
    configure(receiver, sim.urlB());
    receiver.onRxChar([&](comm::SerialPort& port, std::int32_t count) {
        const auto room = static_cast<std::int32_t>(buffer.size() - received);
        received += static_cast<std::size_t>(
            port.readBytes(buffer.data() + received, std::min(count, room)));
    });
    receiver.openPort();
    comm::SerialPort sender(loop);
    configure(sender, sim.urlA());
    sender.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Error, comm::LineEvent::RxChar,
                             comm::LineEvent::TxEmpty});
    sender.openPort();
    keyUp(sender, loop);

    const TransferClock clock(sim);
    sendAll(sender, loop, data, block);
    const bool complete = receiveRest(loop, received, data.size());
    const NetworkSample sample =
        clock.stop(complete && std::equal(buffer.begin(), buffer.end(), data.begin()));
    sender.closePort();
    receiver.closePort();
    loop.pump();
    return sample;
}

}  // namespace bench
