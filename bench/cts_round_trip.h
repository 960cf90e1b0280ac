// Round trips over loopback TCP: RTS -> CTS through the simulator with our component, and a
// plain one-byte echo as the floor any such round trip stands on.
#pragma once

#include <string>
#include <vector>

namespace bench {

/// Microseconds from setRtsLine to onCts running on the main thread, `count` times, against
/// port A of the simulator program `simulator` (keying delay 0).
std::vector<double> ctsRoundTrips(const std::string& simulator, std::size_t count);

/// Microseconds of `count` one-byte echoes over a TCP connection on 127.0.0.1, the echo served
/// by a child process.
std::vector<double> tcpEchoRoundTrips(std::size_t count);

}  // namespace bench
