/*
 * Keeps a signalled state in the counter of a non-blocking eventfd, where non-zero means
 * signalled. Checks and waits only poll the descriptor and take nothing from it, so a signal stays
 * visible to later waits until reset() reads it away.
 */
#include "comm/wait_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace comm {

WaitEvent::WaitEvent() {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WaitEvent::~WaitEvent() {
    if (fd_ >= 0)
        ::close(fd_);
}

void WaitEvent::signal() {
    if (fd_ < 0)
        return;
    // The counter only needs to be non-zero; one write more or less changes nothing.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

void WaitEvent::reset() {
    if (fd_ < 0)
        return;
    std::uint64_t value;
    // One read takes the whole counter, so several signals are cleared together; with nothing
    // signalled it fails at once instead of blocking.
    [[maybe_unused]] auto got = ::read(fd_, &value, sizeof value);
}

bool WaitEvent::isSignalled() const {
    if (fd_ < 0)
        return false;
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1;
}

WaitResult WaitEvent::waitFor(std::uint32_t timeoutMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return WaitResult::Failed;
    }
    pollfd pfd{fd_, POLLIN, 0};
    // The cap keeps large values from turning into a negative int, which poll() takes as no limit:
    // 3000000000 becomes 2147483647.
    const int timeout = timeoutMs == kInfinite
                            ? -1
                            : static_cast<int>(std::min<std::uint32_t>(timeoutMs, 0x7FFFFFFF));
    for (;;) {
        const int ready = ::poll(&pfd, 1, timeout);
        if (ready > 0)
            return WaitResult::Signalled;
        if (ready == 0)
            return WaitResult::TimedOut;
        if (errno == EINTR)
            continue;
        lastError_ = errno;
        return WaitResult::Failed;
    }
}

}  // namespace comm
