// Moving payloads through a port the way a program does: writing in blocks between handling
// its events, and reading what each received-bytes event announces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"

namespace testsupport {

/// Writes `data` in blocks whose sizes `nextSize` picks, handling the main thread's queue
/// before each block. Returns an empty text when every byte was taken, otherwise what went
/// wrong (the port's error, or the offset where nothing was taken).
inline std::string writeInBlocks(comm::SerialPort& port, comm::PumpedMainThread& mainThread,
                                 std::span<const std::uint8_t> data,
                                 const std::function<std::size_t()>& nextSize) {
    std::size_t offset = 0;
    try {
        while (offset < data.size()) {
            const auto size = static_cast<std::int32_t>(std::min(nextSize(), data.size() - offset));
            mainThread.pump();
            const std::int32_t written = port.writeBytes(data.data() + offset, size);
            if (written <= 0)
                return "nothing written at offset " + std::to_string(offset);
            offset += static_cast<std::size_t>(written);
        }
    } catch (const comm::CommError& error) {
        return error.what();
    }
    return {};
}

/// Reads the `count` bytes an onRxChar announced and appends them to `received`; returns how
/// many were read.
inline std::int32_t appendAnnounced(comm::SerialPort& port, std::int32_t count,
                                    std::vector<std::uint8_t>& received) {
    const std::size_t at = received.size();
    received.resize(at + static_cast<std::size_t>(count));
    const std::int32_t got = port.readBytes(received.data() + at, count);
    received.resize(at + static_cast<std::size_t>(got));
    return got;
}

}  // namespace testsupport
