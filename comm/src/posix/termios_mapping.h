// How a device control block becomes tty settings: a pure function over a copy of the
// kernel's termios2 record, so that it can be tested without a device.
//
// What each Dcb field does on a Linux tty:
// - baudRate: the kernel's own speed code where one exists (B110 ... B4000000), otherwise
//   BOTHER with the exact rate (14400, 56000, 128000, 256000 and any user rate); input speed
//   follows output speed. 0 is refused (on a tty it would mean "hang up").
// - byteSize 5..8: CS5..CS8; anything else (4 included) is refused with EINVAL.
// - parity: none, odd, even; mark and space through CMSPAR (stick parity). Other values: EINVAL.
// - stopBits: one or two (CSTOPB). One and a half has no termios form: EINVAL.
// - fParity: INPCK. A byte with a parity or framing error then reads as 0; the error itself
//   is counted by the driver and reported through the status query.
// - fOutxCtsFlow and fRtsControl handshake: CRTSCTS. Linux has one flag for both directions,
//   so either of them makes the kernel stop output while CTS is off AND drive RTS from the
//   fill level of its input buffer.
// - fOutX / fInX: IXON / IXOFF, with VSTART = xonChar and VSTOP = xoffChar. Equal XON and XOFF
//   characters while either is on are refused (EINVAL): the line could never resume.
// - fDtrControl: disabled clears DTR, enabled sets it. Handshake (DTR driven by the input
//   buffer) has no Linux counterpart: EINVAL.
// - fRtsControl: disabled clears RTS, enabled sets it, handshake see above, toggle asks for the
//   kernel's RS-485 mode (RTS raised while sending); the device refuses it where the driver
//   has no RS-485 support.
// - fOutxDsrFlow: output held while DSR is off has no Linux counterpart. Ignoring it would
//   send into a peer that asked us to wait, so it is refused with EINVAL, like DTR handshake.
// - fDsrSensitivity, fNull, fErrorChar with errorChar, fTXContinueOnXoff, xonLim/xoffLim,
//   eofChar and evtChar have no termios counterpart and are ignored: received bytes are never
//   dropped or replaced, the kernel uses its own flow-control thresholds, and there is no
//   end-of-file character on a raw line. fBinary is implied: the line is always raw.
// Whatever the Dcb says, the line is raw (no echo, no line editing, no signals, no output
// processing, no input translation), CLOCAL | CREAD | HUPCL, VMIN = 0 and VTIME = 0. HUPCL
// makes the kernel drop DTR and RTS when the device is finally closed, so that a radio is
// never left keyed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "comm/line_types.h"

namespace comm::posix {

/// The kernel's termios2 record, field for field. It is kept apart from the kernel header
/// because <asm/termbits.h> cannot be included next to glibc's <termios.h>.
struct LineSettings {
    static constexpr std::size_t kControlChars = 19;
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    std::uint8_t line = 0;
    std::array<std::uint8_t, kControlChars> cc{};
    std::uint32_t ispeed = 0;
    std::uint32_t ospeed = 0;
    bool operator==(const LineSettings&) const = default;
};

/// What to do with one output line after the settings have been written.
enum class LineLevel { Keep, Set, Clear };

struct MappedDcb {
    LineSettings settings;
    LineLevel dtr = LineLevel::Keep;
    LineLevel rts = LineLevel::Keep;
    /// RTS follows the transmitter (the kernel's RS-485 RTS-on-send).
    bool rtsToggle = false;
};

/// The raw line that every open starts from: `current` with all input, output and local
/// processing switched off and reads that never block. Speed, character format and flow
/// control stay as they are, so that a port that does not write its settings keeps them.
LineSettings rawLine(const LineSettings& current);

/// Maps `dcb` onto `current` (see the table above). Returns 0, or EINVAL for a setting the
/// tty cannot take; `out` is only meaningful on success.
int dcbToTermios(const Dcb& dcb, const LineSettings& current, MappedDcb& out);

}  // namespace comm::posix
