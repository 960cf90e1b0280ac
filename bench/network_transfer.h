// The throughput transfer over RFC 2217: the radio-link simulator runs at unlimited air rate
// with no keying delay, port A raises RTS, waits for CTS and sends the payload in blocks, port B
// receives it and checks it byte for byte. Both ports live in this process, so its CPU time
// covers both ends; the simulator's own CPU time is taken from its process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bench {

struct NetworkSample {
    double seconds = 0;
    double cpuSeconds = 0;  // this process: sender and receiver
    double switches = 0;    // this process's threads
    double simulatorCpuSeconds = 0;
    bool exact = false;
};

/// Our component: two comm::SerialPorts on rfc2217:// URLs, queued writes on A, reads from
/// onRxChar on B, both driven by one PumpedMainThread on the calling thread. `simulator` is the
/// simulator program. Throws when the setup fails; a transfer that stalls gives exact = false.
NetworkSample commThroughSimulator(const std::string& simulator, std::span<const std::uint8_t> data,
                                   std::size_t block);

/// The reference: two non-blocking TCP sockets and poll() on the calling thread, speaking only
/// what the simulator needs (RTS on, its CTS report, IAC doubling and undoing).
NetworkSample rawThroughSimulator(const std::string& simulator, std::span<const std::uint8_t> data,
                                  std::size_t block);

}  // namespace bench
