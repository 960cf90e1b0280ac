// The floor under the timeline's accuracy: the same handshake as the tool's port, made by a plain
// program with nothing between it and the driver. One thread on one descriptor raises and drops
// RTS with ioctl, blocks in TIOCMIWAIT for CTS and in poll for the answer byte, and stamps with
// the steady clock (the clock the port's trace reads) as each call is made or returns. What the
// tool's stamps are off by beyond this program's is the tool's own cost; the rest is the
// kernel's and the machine's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace timeline {

/// Steady-clock nanoseconds of each kind of event, in the order they happened. A CTS edge the
/// program could not wait for (it had already happened when the wait began) is stamped
/// kMissedStamp, so that the n-th stamp still pairs with the driver's n-th edge.
struct Stamps {
    std::vector<std::int64_t> rtsOn, rtsOff, ctsOn, ctsOff, byteSent, byteReceived;
};

inline constexpr std::int64_t kMissedStamp = -1;

/// Runs `cycles` handshakes on `device` against a modem that grants CTS some time after RTS and
/// answers each byte: RTS on, wait for CTS, one byte, wait for the answer, RTS off, wait for CTS
/// to drop. Calls `ready` once the device is open, its lines are down and nothing is pending,
/// right before the first cycle. Adds the stamps to `stamps`; returns why it stopped early, or an
/// empty string.
std::string runReference(const std::string& device, int cycles, Stamps& stamps,
                         const std::function<void()>& ready);

}  // namespace timeline
