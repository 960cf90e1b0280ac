// The far end of a virtual UART pair, driven straight through termios and ioctl.
//
// The real-driver suites run inside the test virtual machine (scripts/test-vm), where our own
// kernel module joins /dev/ttyVU0 with /dev/ttyVU1 and /dev/ttyVU2 with /dev/ttyVU3 like
// null-modem cables: RTS of one end is CTS of the other, DTR is DSR and DCD of the other, and
// characters travel at the line rate. Elsewhere the devices do not exist and every test skips.
// Only ttyVU devices are ever opened here: never a ttyS, which may be a machine's console.
#pragma once

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace realdriver {

/// The device of the virtual UART with this number.
inline std::string uartPath(int number) {
    return "/dev/ttyVU" + std::to_string(number);
}

inline bool uartExists(int number) {
    return ::access(uartPath(number).c_str(), F_OK) == 0;
}

/// Whether some process has the device open (a program started by the test, found by its
/// descriptors).
inline bool heldOpenByAProcess(const std::string& device) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError))
            if (std::filesystem::read_symlink(fd.path(), fdError) == device)
                return true;
    }
    return false;
}

/// Why the suites cannot run here, or empty when the virtual UART driver is loaded.
inline std::string missingDriverReason() {
    std::ifstream drivers("/proc/tty/drivers");
    std::string line;
    while (std::getline(drivers, line))
        if (line.find("/dev/ttyVU") != std::string::npos)
            return {};
    return "no virtual UART pair driver (ttyVU) here; these tests run inside scripts/test-vm";
}

/// A line format as termios speaks it.
struct LineFormat {
    speed_t speed = B9600;
    tcflag_t dataBits = CS8;
    enum class Parity { None, Odd, Even } parity = Parity::None;
    bool twoStopBits = false;
    bool ctsFlow = false;
};

/// Throws when a call on the device failed: a test cannot go on without its far end.
inline void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

/// One end of a pair opened raw and non-blocking, with its own modem lines.
class UartEnd {
  public:
    explicit UartEnd(int number, LineFormat format = {}) : UartEnd(number, Observer{}) {
        if (fd_ >= 0)
            setFormat(format);
    }
    /// Opens the device as it is, without touching its settings: a second descriptor of a
    /// device the port holds, to read the driver's counters.
    struct Observer {};
    UartEnd(int number, Observer) : path_(uartPath(number)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~UartEnd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UartEnd(const UartEnd&) = delete;
    UartEnd& operator=(const UartEnd&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    void setFormat(const LineFormat& format) {
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
        tio.c_cflag |= format.dataBits | CLOCAL | CREAD;
        if (format.parity != LineFormat::Parity::None)
            tio.c_cflag |= PARENB | (format.parity == LineFormat::Parity::Odd ? PARODD : 0);
        if (format.parity != LineFormat::Parity::None)
            tio.c_iflag |= INPCK;
        if (format.twoStopBits)
            tio.c_cflag |= CSTOPB;
        if (format.ctsFlow)
            tio.c_cflag |= CRTSCTS;
        ::cfsetspeed(&tio, format.speed);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        check(::tcsetattr(fd_, TCSANOW, &tio) == 0, path_ + ": tcsetattr");
    }

    void setLine(int line, bool on) {
        check(::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0, path_ + ": TIOCMBIS/TIOCMBIC");
    }
    void setRts(bool on) { setLine(TIOCM_RTS, on); }
    void setDtr(bool on) { setLine(TIOCM_DTR, on); }
    int modemLines() const {
        int lines = 0;
        check(::ioctl(fd_, TIOCMGET, &lines) == 0, path_ + ": TIOCMGET");
        return lines;
    }
    int outputQueued() const {
        int queued = -1;
        check(::ioctl(fd_, TIOCOUTQ, &queued) == 0, path_ + ": TIOCOUTQ");
        return queued;
    }
    serial_icounter_struct counters() const {
        serial_icounter_struct counts{};
        check(::ioctl(fd_, TIOCGICOUNT, &counts) == 0, path_ + ": TIOCGICOUNT");
        return counts;
    }

    /// Writes everything, waiting for room as long as the line takes bytes.
    void writeAll(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
                continue;
            }
            pollfd room{fd_, POLLOUT, 0};
            check(::poll(&room, 1, 10000) == 1, path_ + ": no room to write");
        }
    }

    /// Reads until `count` bytes arrived or `timeout` passed; returns what arrived.
    std::vector<std::uint8_t> readUpTo(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t buffer[4096];
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) != 1)
                break;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

/// Seconds one character takes on a line of `bitsPerSecond` with `bitsPerCharacter`.
inline double characterSeconds(double bitsPerSecond, int bitsPerCharacter = 10) {
    return bitsPerCharacter / bitsPerSecond;
}

}  // namespace realdriver
