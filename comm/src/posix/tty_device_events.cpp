// The calls that may block (write, waitEvent) and the watching of the line behind the events.
#include <algorithm>
#include "tty_device.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace comm::posix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollIntervalMs = 10;
constexpr std::uint32_t kModemEvents = EV_CTS | EV_DSR | EV_RING | EV_RLSD;

enum Source : std::uint32_t { kTty, kClose, kWake, kStop };

int addToEpoll(int epollFd, int fd, std::uint32_t events, Source source) {
    epoll_event event{};
    event.events = events;
    event.data.u32 = source;
    return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0 ? 0 : errno;
}

}  // namespace

// Counts a call that may block without holding the device lock, so that close() can wait
// until it has left.
class TtyDevice::BlockingCall {
  public:
    explicit BlockingCall(TtyDevice& device) : device_(device) {
        std::lock_guard lock(device_.mutex_);
        entered_ = !device_.closed_;
        if (entered_)
            device_.users_.enter();
    }
    ~BlockingCall() {
        if (!entered_)
            return;
        std::lock_guard lock(device_.mutex_);
        device_.users_.leave();
    }
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
    bool entered() const { return entered_; }

  private:
    TtyDevice& device_;
    bool entered_ = false;
};

int TtyDevice::setUpEvents() {
    closeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (closeFd_ < 0 || wakeFd_ < 0 || epollFd_ < 0)
        return errno;
    // Edge-triggered: only newly arrived bytes wake the event wait.
    if (int error = addToEpoll(epollFd_, fd_, EPOLLIN | EPOLLET, kTty))
        return error;
    if (int error = addToEpoll(epollFd_, closeFd_, EPOLLIN, kClose))
        return error;
    if (int error = addToEpoll(epollFd_, wakeFd_, EPOLLIN, kWake))
        return error;

    // Starting points: what happened before the open is not reported.
    countersWork_ = readLineCounters(fd_, counters_) == 0;
    int tiocm = 0;
    modemLines_ = ::ioctl(fd_, TIOCMGET, &tiocm) == 0;
    modemBits_ = modemStatusBits(tiocm);
    return 0;
}

int TtyDevice::setEventMask(std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return EBADF;
    // What happened under the old mask belongs to it.
    collectLineChangesLocked();
    if (modemLines_ && (mask & kModemEvents) && !(mask_ & kModemEvents)) {
        int tiocm = 0;
        if (::ioctl(fd_, TIOCMGET, &tiocm) == 0)
            modemBits_ = modemStatusBits(tiocm);
    }
    // Without EV_RXCHAR nobody waits for received bytes (the user reads them when it likes):
    // the event wait then stops waking for them (a hang-up still wakes it). Line errors and
    // breaks arrive with a character in the input queue and nothing else wakes a reader for
    // them, so monitoring those watches the bytes too.
    const bool watchBytes = (mask & (EV_RXCHAR | EV_ERR | EV_BREAK)) != 0;
    if (watchBytes != bytesWatched_) {
        epoll_event event{};
        event.events = (watchBytes ? EPOLLIN : 0u) | EPOLLET;
        event.data.u32 = kTty;
        if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &event) != 0)
            return errno;
        bytesWatched_ = watchBytes;
    }
    mask_ = mask;
    pendingEvents_ &= mask;
    if (mask & kModemEvents)
        startModemWatchLocked();
    wakeWaiterLocked();
    return 0;
}

void TtyDevice::startModemWatchLocked() {
    if (modemWatch_ != ModemWatch::NotStarted || !modemLines_)
        return;
    modemWatch_ = ModemWatch::Interrupt;
    const int fd = fd_;
    watcher_ = std::make_unique<ModemWatcher>(
        [this, fd] {
            // The driver's wait counts from the edges it has seen when it starts; an edge
            // after the last collection but before that start would only wake it with the
            // next one, which may never come. So the counts are looked at first.
            if (modemCountsMovedSinceCollected())
                return 0;
            const unsigned long lines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
            return ::ioctl(fd, TIOCMIWAIT, lines) == 0 ? 0 : errno;
        },
        [this](int error) { onModemWake(error); });
}

void TtyDevice::onModemWake(int error) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    if (error == 0) {
        if (collectLineChangesLocked())
            wakeWaiterLocked();
        return;
    }
    // Lines that can be read but not waited for are read on a timer while events are awaited.
    modemWatch_ = lacksModemLines(error) ? ModemWatch::Polling : ModemWatch::Unavailable;
    wakeWaiterLocked();
}

bool TtyDevice::modemCountsMovedSinceCollected() {
    std::lock_guard lock(mutex_);
    LineCounters now;
    if (closed_ || !countersWork_ || readLineCounters(fd_, now) != 0)
        return false;
    return now.cts != counters_.cts || now.dsr != counters_.dsr || now.rng != counters_.rng ||
           now.dcd != counters_.dcd;
}

bool TtyDevice::collectLineChangesLocked() {
    std::uint32_t events = 0;
    if (countersWork_) {
        LineCounters now;
        if (readLineCounters(fd_, now) == 0) {
            pendingErrors_ |= lineErrors(counters_, now);
            events |= counterEvents(counters_, now);
            counters_ = now;
        }
    }
    if (modemLines_ && (mask_ & kModemEvents) && modemWatch_ != ModemWatch::Unavailable) {
        int tiocm = 0;
        if (::ioctl(fd_, TIOCMGET, &tiocm) == 0) {
            const std::uint32_t bits = modemStatusBits(tiocm);
            events |= modemChangeEvents(modemBits_, bits);
            modemBits_ = bits;
        }
    }
    const std::uint32_t added = events & mask_ & ~pendingEvents_;
    pendingEvents_ |= added;
    return added != 0;
}

void TtyDevice::checkTxEmptyLocked() {
    if (!txPending_ || !(mask_ & EV_TXEMPTY))
        return;
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) {
        pendingEvents_ |= EV_TXEMPTY;
        txPending_ = false;
    }
}

int TtyDevice::pollIntervalLocked() const {
    const bool outputPending = txPending_ && (mask_ & EV_TXEMPTY);
    const bool pollModem = modemWatch_ == ModemWatch::Polling && (mask_ & kModemEvents);
    return outputPending || pollModem ? kPollIntervalMs : -1;
}

void TtyDevice::wakeWaiterLocked() const {
    if (waiting_)
        ::eventfd_write(wakeFd_, 1);
}

int TtyDevice::write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
                     std::uint32_t timeoutMs, const WaitEvent* stop, bool all) {
    bytesWritten = 0;
    BlockingCall call(*this);
    if (!call.entered())
        return EBADF;
    {
        std::lock_guard lock(mutex_);
        if (hungUp_)
            return ENODEV;
    }
    const auto start = Clock::now();
    int error = 0;
    bool hungUp = false;
    // Tries first and waits for room only when the tty takes nothing.
    while (bytesWritten < data.size()) {
        const ssize_t count = ::write(fd_, data.data() + bytesWritten, data.size() - bytesWritten);
        if (count > 0) {
            bytesWritten += static_cast<std::size_t>(count);
            if (!all)
                break;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            error = errno;
            // A tty that hung up fails writes with EIO for good.
            if (error == EIO) {
                markHungUp();
                error = ENODEV;
            }
            break;
        }
        if (hungUp) {
            markHungUp();
            error = ENODEV;
            break;
        }
        // Nothing to wait for: a wait of no time would only ask the same again.
        if (timeoutMs == 0)
            break;
        const WriteWait result = waitWritable(stop, remainingMs(start, timeoutMs));
        if (result == WriteWait::Ended)
            break;
        hungUp = result == WriteWait::HungUp;
    }
    if (bytesWritten > 0)
        noteOutput();
    return error;
}

TtyDevice::WriteWait TtyDevice::waitWritable(const WaitEvent* stop, int timeoutMs) const {
    pollfd fds[] = {{fd_, POLLOUT, 0}, {closeFd_, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? WriteWait::Writable : WriteWait::Ended;
    if (ready == 0 || fds[1].revents != 0 || fds[2].revents != 0)
        return WriteWait::Ended;
    return (fds[0].revents & POLLOUT) ? WriteWait::Writable : WriteWait::HungUp;
}

void TtyDevice::markHungUp() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
    wakeWaiterLocked();
}

void TtyDevice::noteOutput() {
    std::lock_guard lock(mutex_);
    if (!(mask_ & EV_TXEMPTY))
        return;
    txPending_ = true;
    wakeWaiterLocked();
}

int TtyDevice::waitEvent(std::uint32_t& events, const WaitEvent& stop) {
    events = 0;
    BlockingCall call(*this);
    if (!call.entered())
        return EBADF;
    if (stop.fd() < 0)
        return EINVAL;
    {
        std::lock_guard lock(mutex_);
        if (waiting_)
            return EBUSY;
        waiting_ = true;
    }
    int error = watchStop(stop);
    if (error == 0)
        error = waitForEvents(events);
    std::lock_guard lock(mutex_);
    waiting_ = false;
    return error;
}

// The stop event joins the epoll set at the first wait and stays: every wait of one open
// passes the same one (see Device::waitEvent), so it is registered once per open.
int TtyDevice::watchStop(const WaitEvent& stop) {
    if (watchedStopFd_ >= 0)
        return 0;
    const int error = addToEpoll(epollFd_, stop.fd(), EPOLLIN, kStop);
    if (error == 0)
        watchedStopFd_ = stop.fd();
    return error;
}

int TtyDevice::waitForEvents(std::uint32_t& events) {
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            collectLineChangesLocked();
            checkTxEmptyLocked();
            // With events already at hand the tty is still asked what it has ready (without
            // waiting): otherwise a steady stream of one kind (transmit-empty after every
            // write) would keep received bytes from ever being reported.
            if ((pendingEvents_ & mask_) != 0)
                timeoutMs = 0;
            else if (hungUp_)
                return ENODEV;
            else
                timeoutMs = pollIntervalLocked();
        }
        epoll_event fired[4];
        const int count = ::epoll_wait(epollFd_, fired, 4, timeoutMs);
        if (count < 0 && errno != EINTR)
            return errno;
        std::lock_guard lock(mutex_);
        bool ended = false;
        for (const epoll_event& event :
             std::span(fired, static_cast<std::size_t>(std::max(count, 0)))) {
            switch (event.data.u32) {
                case kTty:
                    // A hung-up tty reads as readable, but nothing more will arrive.
                    if (event.events & (EPOLLHUP | EPOLLERR))
                        hungUp_ = true;
                    else if (event.events & EPOLLIN)
                        pendingEvents_ |= EV_RXCHAR & mask_;
                    break;
                case kWake: {
                    eventfd_t value = 0;
                    ::eventfd_read(wakeFd_, &value);
                    break;
                }
                default:
                    ended = true;
                    break;
            }
        }
        events = pendingEvents_ & mask_;
        // Stopped or closed: hand over what is ready, if anything, and return.
        if (events != 0 || ended) {
            pendingEvents_ &= ~events;
            return 0;
        }
    }
}

}  // namespace comm::posix
