#include "timeline_reference.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace timeline {
namespace {

std::int64_t now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// TIOCMIWAIT waits for an edge after the call begins; one that came just before would never
// wake it. A timer aimed at this thread alone breaks such a wait after a while (EINTR), so the
// program never hangs and counts the edge as missed instead.
class WaitGuard {
  public:
    WaitGuard() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: the wait returns EINTR
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = ::gettid();  // glibc 2.36 does not name this field
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            fail("timer_create");
    }
    ~WaitGuard() { ::timer_delete(timer_); }
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;

    void arm(int seconds) {
        itimerspec after{};
        after.it_value.tv_sec = seconds;
        ::timer_settime(timer_, 0, &after, nullptr);
    }

  private:
    timer_t timer_{};
};

bool ctsOn(int fd) {
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) != 0)
        fail("TIOCMGET");
    return (lines & TIOCM_CTS) != 0;
}

// The moment the wait for CTS to reach `wanted` returned. The wait starts without a look at the
// line first: the driver shows a new level at once but counts the edge (which wakes the wait) a
// moment later, from its timer.
std::int64_t waitForCts(int fd, bool wanted, WaitGuard& guard) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        guard.arm(1);
        const int result = ::ioctl(fd, TIOCMIWAIT, TIOCM_CTS);
        const std::int64_t woke = now();
        const int waitError = errno;
        guard.arm(0);
        if (ctsOn(fd) == wanted)
            return result == 0 ? woke : kMissedStamp;
        if (result != 0 && waitError != EINTR)
            errno = waitError, fail("TIOCMIWAIT");
    }
    throw std::runtime_error(std::string("CTS did not go ") + (wanted ? "on" : "off"));
}

void setRts(int fd, bool on) {
    const int line = TIOCM_RTS;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) != 0)
        fail("TIOCMBIS/TIOCMBIC");
}

}  // namespace

std::string runReference(const std::string& device, int cycles, Stamps& stamps,
                         const std::function<void()>& ready) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return device + ": " + std::strerror(errno);
    try {
        // The kernel raised RTS and DTR on open; drop them first, as the tool's port does.
        const int lines = TIOCM_RTS | TIOCM_DTR;
        if (::ioctl(fd, TIOCMBIC, &lines) != 0)
            fail("TIOCMBIC");
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0)
            fail("tcgetattr");
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&tio, B9600);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            fail("tcsetattr");
        for (int waited = 0; ctsOn(fd); ++waited) {
            if (waited > 1000)
                throw std::runtime_error("CTS stays on with RTS off");
            ::usleep(1000);
        }
        ::tcflush(fd, TCIOFLUSH);
        WaitGuard guard;
        ready();

        for (int cycle = 0; cycle < cycles; ++cycle) {
            stamps.rtsOn.push_back(now());
            setRts(fd, true);
            stamps.ctsOn.push_back(waitForCts(fd, true, guard));

            const auto byte = static_cast<std::uint8_t>('A' + cycle % 26);
            if (::write(fd, &byte, 1) != 1)
                fail("write");
            stamps.byteSent.push_back(now());
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 5000) != 1)
                throw std::runtime_error("no answer in cycle " + std::to_string(cycle));
            stamps.byteReceived.push_back(now());
            std::uint8_t answer = 0;
            if (::read(fd, &answer, 1) != 1)
                fail("read");

            stamps.rtsOff.push_back(now());
            setRts(fd, false);
            stamps.ctsOff.push_back(waitForCts(fd, false, guard));
        }
    } catch (const std::exception& error) {
        ::close(fd);
        return error.what();
    }
    ::close(fd);
    return {};
}

}  // namespace timeline
