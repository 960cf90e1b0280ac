#include "eval/serial_port_line.h"

namespace eval {

// The port queues the bytes for its transmit worker, which reports the queue empty once it has
// handed them all to the device. A frame is written only after the previous one has drained
// and the handshake has run its course, so that report always belongs to the last write.
void SerialPortLine::write(std::span<const std::uint8_t> bytes) {
    queued_ = true;
    port_.writeBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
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

}  // namespace eval
