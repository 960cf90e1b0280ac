/*
 * Owns one tty descriptor from open to release and runs configuration, status queries and reads on
 * it under a single mutex. open builds the object before setUp, so a setup that fails halfway is
 * undone by the same close path as a normal shutdown, guided by flags that record what was
 * acquired. Methods ending in Locked expect the caller to hold the mutex. Once the device is
 * closed, calls fail with EBADF; after a hang-up, reads and status queries fail with ENODEV.
 */
#include "tty_device.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "backends.h"

namespace comm::posix {

namespace {

// A driver that cannot make the asked speed falls back to another one without an error;
// anything further off than a UART tolerates counts as refused.
constexpr std::uint64_t kSpeedTolerancePercent = 3;

// TIOCMBIS and TIOCMBIC touch only the bits given in lines, so RTS can change without disturbing
// DTR.
int changeLines(int fd, unsigned long request, int lines) {
    return ::ioctl(fd, request, &lines) == 0 ? 0 : errno;
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Compares in 64 bits because the products can exceed 32. For 115200 wanted, the limit is 345600 /
// 100 = 3456, so 118656 passes and 118657 does not.
bool speedMatches(std::uint32_t actual, std::uint32_t wanted) {
    const std::uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 100 <= std::uint64_t{wanted} * kSpeedTolerancePercent;
}

}  // namespace

std::shared_ptr<TtyDevice> TtyDevice::open(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // First of all: the kernel has just raised RTS and DTR.
    changeLines(fd, TIOCMBIC, TIOCM_RTS | TIOCM_DTR);
    // From here the object owns fd, and every later failure must go through close() rather than a
    // bare ::close.
    std::shared_ptr<TtyDevice> device(new TtyDevice(fd));
    error = device->setUp();
    if (error != 0) {
        device->close();
        return nullptr;
    }
    return device;
}

TtyDevice::TtyDevice(int fd) : fd_(fd) {}

TtyDevice::~TtyDevice() {
    close();
}

int TtyDevice::setUp() {
    // The flock comes first: a device that someone else holds is left as it is. Its refusal
    // says "would block"; the user is better told that the device is busy.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    // Set only after the lock is obtained: release() uses it to decide whether the lines and the
    // exclusive mode are ours to undo.
    held_ = true;
    if (::ioctl(fd_, TIOCEXCL) != 0)
        return errno;
    exclusive_ = true;
    LineSettings current;
    if (int error = readLineSettings(fd_, current))
        return error;
    if (int error = writeLineSettings(fd_, rawLine(current)))
        return error;

    return setUpEvents();
}

// May be called repeatedly and from several threads. The first caller does the work; the others
// return only after the descriptors are released, so the destructor after an explicit close has
// nothing left to do.
void TtyDevice::close() {
    std::unique_lock lock(mutex_);
    if (closed_) {
        idle_.wait(lock, [this] { return released_; });
        return;
    }
    // Set before the lock is dropped, so that a call arriving while the watcher stops gets EBADF
    // instead of starting new work.
    closed_ = true;
    if (closeFd_ >= 0)
        ::eventfd_write(closeFd_, 1);
    // The watcher reports under the device lock, so it is stopped without holding it.
    std::unique_ptr<ModemWatcher> watcher = std::move(watcher_);
    lock.unlock();
    watcher.reset();
    lock.lock();
    // The descriptors may be closed only after blocked calls have left, since the kernel could
    // hand the same numbers to another open while a call still uses them.
    users_.waitUntilLeft(lock);
    release();
    released_ = true;
    idle_.notify_all();
}

void TtyDevice::release() {
    // Output not sent yet is discarded: closing a tty would otherwise wait for it to drain
    // (up to the driver's closing wait, 30 s by default) when flow control holds it back.
    ::tcflush(fd_, TCOFLUSH);
    if (held_) {
        if (savedRs485_)
            restoreRs485(fd_, *savedRs485_);
        // Comes after the RS-485 mode is put back, so that the lowered lines are the last state
        // set before the tty is given up.
        changeLines(fd_, TIOCMBIC, TIOCM_RTS | TIOCM_DTR);
        // Exclusive mode ends while the flock is still held; in the other order, a new holder
        // could set TIOCEXCL and have it cleared here.
        if (exclusive_)
            ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
    }
    ::close(fd_);
    closeIfOpen(epollFd_);
    closeIfOpen(closeFd_);
    closeIfOpen(wakeFd_);
}

int TtyDevice::writeDcb(const Dcb& dcb) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return EBADF;
    // Serves both as the base for the mapping and as the state to return to if the new speed or
    // the RS-485 mode is refused.
    LineSettings current;
    if (int error = readLineSettings(fd_, current))
        return error;
    MappedDcb mapped;
    if (int error = dcbToTermios(dcb, current, mapped))
        return error;
    if (int error = writeSettingsLocked(mapped.settings, current))
        return error;
    if (int error = applyRs485Locked(mapped.rtsToggle)) {
        writeLineSettings(fd_, current);
        return error;
    }
    if (int error = applyLineLevelLocked(TIOCM_DTR, mapped.dtr))
        return error;
    return applyLineLevelLocked(TIOCM_RTS, mapped.rts);
}

int TtyDevice::writeSettingsLocked(const LineSettings& wanted, const LineSettings& previous) {
    if (int error = writeLineSettings(fd_, wanted))
        return error;
    // The write can succeed although the driver chose another speed, so the result is read back.
    // If that read fails, the settings count as accepted.
    LineSettings actual;
    if (readLineSettings(fd_, actual) == 0 && !speedMatches(actual.ospeed, wanted.ospeed)) {
        writeLineSettings(fd_, previous);
        return EINVAL;
    }
    return 0;
}

// savedRs485_ holds a value exactly while the mode is switched on by this device. Asking for
// toggle twice therefore returns early, and the configuration saved first is not overwritten by
// our own.
int TtyDevice::applyRs485Locked(bool rtsToggle) {
    if (rtsToggle == savedRs485_.has_value())
        return 0;
    if (rtsToggle) {
        Rs485Config previous;
        if (int error = enableRtsOnSend(fd_, previous))
            return error;
        savedRs485_ = previous;
        return 0;
    }
    const int error = restoreRs485(fd_, *savedRs485_);
    savedRs485_.reset();
    return error;
}

int TtyDevice::applyLineLevelLocked(int line, LineLevel level) {
    if (level == LineLevel::Keep)
        return 0;
    const int error = changeLines(fd_, level == LineLevel::Set ? TIOCMBIS : TIOCMBIC, line);
    // Success is 0 and passes through unchanged; only the two codes of a tty without modem lines
    // are turned into success.
    return lacksModemLines(error) ? 0 : error;
}

int TtyDevice::setupQueues(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(mutex_);
    return closed_ ? EBADF : 0;
}

int TtyDevice::setTimeouts(const CommTimeouts&) {
    std::lock_guard lock(mutex_);
    return closed_ ? EBADF : 0;
}

int TtyDevice::escape(EscapeFunction function) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return EBADF;
    switch (function) {
        case EscapeFunction::SetRts:
            return applyLineLevelLocked(TIOCM_RTS, LineLevel::Set);
        case EscapeFunction::ClearRts:
            return applyLineLevelLocked(TIOCM_RTS, LineLevel::Clear);
        case EscapeFunction::SetDtr:
            return applyLineLevelLocked(TIOCM_DTR, LineLevel::Set);
        case EscapeFunction::ClearDtr:
            return applyLineLevelLocked(TIOCM_DTR, LineLevel::Clear);
    }
    // Reached only by a value outside the four enumerators, for instance one cast from an integer.
    return EINVAL;
}

int TtyDevice::modemStatus(std::uint32_t& bits) {
    std::lock_guard lock(mutex_);
    // Cleared before the checks, so the caller sees 0 on every failure and on a tty without modem
    // lines.
    bits = 0;
    if (closed_)
        return EBADF;
    if (hungUp_)
        return ENODEV;
    int tiocm = 0;
    if (::ioctl(fd_, TIOCMGET, &tiocm) != 0)
        return lacksModemLines(errno) ? 0 : errno;
    bits = modemStatusBits(tiocm);
    return 0;
}

int TtyDevice::clearErrors(CommStatus& status) {
    std::lock_guard lock(mutex_);
    status = CommStatus{};
    if (closed_)
        return EBADF;
    if (hungUp_)
        return ENODEV;
    // Collected before the errors are handed out, so this answer includes the latest ones. The
    // same look may add events, and a thread inside waitEvent would not notice them without the
    // wake-up.
    if (collectLineChangesLocked())
        wakeWaiterLocked();
    int inQueue = 0;
    int outQueue = 0;
    if (::ioctl(fd_, FIONREAD, &inQueue) != 0 || ::ioctl(fd_, TIOCOUTQ, &outQueue) != 0)
        return errno;
    // Errors are handed over once, and only after both queue queries succeed; a failed call keeps
    // them for the next one.
    status.errors = pendingErrors_;
    pendingErrors_ = 0;
    status.comStat.inQueue = static_cast<std::uint32_t>(inQueue);
    status.comStat.outQueue = static_cast<std::uint32_t>(outQueue);
    return 0;
}

int TtyDevice::read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    std::lock_guard lock(mutex_);
    bytesRead = 0;
    if (closed_)
        return EBADF;
    if (hungUp_)
        return ENODEV;
    for (;;) {
        // Holding the mutex here does not stall other calls, because the descriptor is
        // non-blocking.
        const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
        if (count >= 0) {
            bytesRead = static_cast<std::size_t>(count);
            return 0;
        }
        if (errno == EINTR)
            continue;
        // An empty queue can show up as a count of 0 or as EAGAIN; both return success with
        // bytesRead at 0.
        if (errno == EAGAIN)
            return 0;
        // A tty that hung up (unplugged, far end gone) fails reads with EIO for good.
        if (errno == EIO) {
            // Never reset in the code here, so later reads and queries fail without asking the
            // kernel again.
            hungUp_ = true;
            return ENODEV;
        }
        return errno;
    }
}

bool TtyDevice::lacksModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

std::shared_ptr<Device> openTtyDevice(const std::string& path, int& error) {
    return TtyDevice::open(path, error);
}

}  // namespace comm::posix
