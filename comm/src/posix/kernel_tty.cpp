/*
 * Carries line settings, interrupt counters and the RS-485 configuration between a tty descriptor
 * and plain structs that need no kernel header. The readers fill their output only after the ioctl
 * has succeeded, so a failure leaves the caller's struct as it was. For RS-485, enableRtsOnSend
 * saves the driver's configuration before changing it, and restoreRs485 puts that copy back.
 * Nothing is remembered here between calls; the caller keeps the saved copy.
 */
#include "kernel_tty.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace comm::posix {

// The configuration is copied as raw bytes in both directions, so a size other than 8 words of 4
// bytes must stop the build.
static_assert(sizeof(serial_rs485) == sizeof(Rs485Config::words));

namespace {

int ioctlResult(int result) {
    return result == 0 ? 0 : errno;
}

}  // namespace

int readLineSettings(int fd, LineSettings& out) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    out.iflag = t.c_iflag;
    out.oflag = t.c_oflag;
    out.cflag = t.c_cflag;
    out.lflag = t.c_lflag;
    out.line = t.c_line;
    std::copy(std::begin(t.c_cc), std::end(t.c_cc), out.cc.begin());
    out.ispeed = t.c_ispeed;
    out.ospeed = t.c_ospeed;
    return 0;
}

// Starts from a zeroed record, not from the driver's present settings, so the caller must supply
// each field, for instance by changing what readLineSettings returned.
int writeLineSettings(int fd, const LineSettings& settings) {
    termios2 t{};
    t.c_iflag = settings.iflag;
    t.c_oflag = settings.oflag;
    t.c_cflag = settings.cflag;
    t.c_lflag = settings.lflag;
    t.c_line = settings.line;
    std::copy(settings.cc.begin(), settings.cc.end(), std::begin(t.c_cc));
    t.c_ispeed = settings.ispeed;
    t.c_ospeed = settings.ospeed;
    return ioctlResult(::ioctl(fd, TCSETS2, &t));
}

int readLineCounters(int fd, LineCounters& out) {
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return errno;
    // The kernel counts in int; as unsigned values the counts stay comparable after they pass the
    // int range.
    auto value = [](int count) { return static_cast<std::uint32_t>(count); };
    out.cts = value(counts.cts);
    out.dsr = value(counts.dsr);
    out.rng = value(counts.rng);
    out.dcd = value(counts.dcd);
    out.frame = value(counts.frame);
    out.overrun = value(counts.overrun);
    out.parity = value(counts.parity);
    out.brk = value(counts.brk);
    out.bufOverrun = value(counts.buf_overrun);
    return 0;
}

int enableRtsOnSend(int fd, Rs485Config& previous) {
    serial_rs485 config{};
    if (::ioctl(fd, TIOCGRS485, &config) != 0)
        return EINVAL;
    // Saved before the flags change, since the same record is modified and then overwritten by the
    // driver's answer.
    std::memcpy(previous.words.data(), &config, sizeof config);
    config.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    config.flags &= ~SER_RS485_RTS_AFTER_SEND;
    // The driver writes back what it really set; a driver that drops the mode refused it.
    if (::ioctl(fd, TIOCSRS485, &config) != 0)
        return EINVAL;
    // Both bits must have survived; a driver that kept only one of them counts as refusing.
    if ((config.flags & (SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND)) !=
        (SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND)) {
        restoreRs485(fd, previous);
        return EINVAL;
    }
    return 0;
}

int restoreRs485(int fd, const Rs485Config& config) {
    serial_rs485 kernelConfig{};
    std::memcpy(&kernelConfig, config.words.data(), sizeof kernelConfig);
    return ioctlResult(::ioctl(fd, TIOCSRS485, &kernelConfig));
}

}  // namespace comm::posix
