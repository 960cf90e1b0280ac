// The tty ioctls that need kernel records (termios2, interrupt counters, RS-485). They live in
// their own file because the kernel's <asm/termbits.h> cannot be included next to glibc's
// <termios.h>. Every call returns 0 or an errno value.
#pragma once

#include <array>
#include <cstdint>

#include "line_counters.h"
#include "termios_mapping.h"

namespace comm::posix {

int readLineSettings(int fd, LineSettings& out);
/// Applies at once, without waiting for pending output.
int writeLineSettings(int fd, const LineSettings& settings);

/// The driver's counters of modem-line changes and receive errors.
int readLineCounters(int fd, LineCounters& out);

/// A copy of the driver's RS-485 configuration, kept to put it back later.
struct Rs485Config {
    std::array<std::uint32_t, 8> words{};
};

/// Switches the driver to RS-485 with RTS raised while sending; `previous` receives the
/// configuration it had. EINVAL where the driver has no such mode.
int enableRtsOnSend(int fd, Rs485Config& previous);
int restoreRs485(int fd, const Rs485Config& config);

}  // namespace comm::posix
