#include "eval/serial_port_line.h"

namespace eval {

// The port queues the bytes for its transmit worker, which reports the queue empty once it has
// handed them all to the device. A frame is written only after the previous one has drained
// and the handshake has run its course, so that report always belongs to the last write.
void SerialPortLine::write(std::span<const std::uint8_t> bytes) {
    queued_ = true;
    port_.writeBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

Nanoseconds SerialPortLine::characterTime() {
    const std::uint32_t rate = port_.baudrate() == comm::Baudrate::User
                                   ? static_cast<std::uint32_t>(port_.userBaudrate())
                                   : comm::baudrateValue(port_.baudrate());
    if (rate == 0)
        return Nanoseconds(0);
    // Counted in half bits for the 1.5 stop bits of a 5-bit line: start bit, data bits, the
    // parity bit if any, stop bits.
    const unsigned dataBits = 4 + static_cast<unsigned>(port_.dataBits());
    const unsigned parityBits = port_.parity() == comm::Parity::None ? 0 : 1;
    const unsigned stopHalfBits = 2 + static_cast<unsigned>(port_.stopBits());
    const unsigned halfBits = 2 * (1 + dataBits + parityBits) + stopHalfBits;
    return Nanoseconds(static_cast<Nanoseconds::rep>(halfBits * 500'000'000ull / rate));
}

bool SerialPortLine::outputPending() {
    if (queued_)
        return true;
    comm::CommStatus status;
    port_.readStatus(status);
    return status.comStat.outQueue > 0;
}

std::size_t SerialPortLine::read(std::span<std::uint8_t> buffer) {
    return static_cast<std::size_t>(
        port_.readBytes(buffer.data(), static_cast<std::int32_t>(buffer.size())));
}

void SerialPortLine::routeEventsTo(LinkTestEngine& engine) {
    port_.onRxChar([&engine](comm::SerialPort&, std::int32_t) { engine.bytesArrived(); });
    port_.onCts([&engine](comm::SerialPort&) { engine.poll(); });
    port_.onRlsd([&engine](comm::SerialPort&) { engine.poll(); });
    port_.onTxEmpty([this, &engine](comm::SerialPort&) {
        drained();
        engine.poll();
    });
}

void SerialPortLine::stopRouting() {
    port_.onRxChar([](comm::SerialPort&, std::int32_t) {});
    port_.onCts([](comm::SerialPort&) {});
    port_.onRlsd([](comm::SerialPort&) {});
    port_.onTxEmpty([](comm::SerialPort&) {});
}

}  // namespace eval
