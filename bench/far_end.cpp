/*
 * Plays the other side of a pseudo-terminal in a forked child, which works on the master while the
 * parent measures. A control pipe carries single bytes to the child, a result pipe brings back one
 * verdict byte, and the pinger's send times travel through shared memory. The parent creates the
 * object, opens the port, calls start(), answers each ping with ack() and then asks succeeded().
 * The child lingers after its verdict until the destructor closes the control pipe.
 */
#include "far_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace bench {

namespace {

// The child's side of the control and result pipes.
struct ChildPipes {
    int control;
    int result;
    int master;
};

// Waits without a time limit; `events` may also be POLLOUT. Waking with only hang-up or error
// flags gives false, and a signal restarts the wait.
bool waitReadable(int fd, short events = POLLIN) {
    pollfd ready{fd, events, 0};
    for (;;) {
        const int count = ::poll(&ready, 1, -1);
        if (count == 1)
            return (ready.revents & events) != 0;
        if (count < 0 && errno != EINTR)
            return false;
    }
}

/// Reads one control byte; false once the parent closed the pipe.
bool readControl(int fd) {
    char byte;
    ssize_t got;
    while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
}

// Goes on from wherever a short write stopped; with none, 10 bytes in blocks of 4 go out as 4, 4
// and 2.
void writeAll(int fd, const std::uint8_t* data, std::size_t size, std::size_t block) {
    std::size_t offset = 0;
    while (offset < size) {
        const ssize_t put = ::write(fd, data + offset, std::min(block, size - offset));
        if (put > 0)
            offset += static_cast<std::size_t>(put);
        else if (put < 0 && errno == EAGAIN)
            waitReadable(fd, POLLOUT);
        else if (!(put < 0 && errno == EINTR))
            return;
    }
}

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

template <typename Body>
FarEnd FarEnd::spawn(PseudoTerminal& pty, std::size_t stamps, Body body) {
    FarEnd farEnd;
    // The mapping must be shared and exist before the fork, or the child's stores would land in a
    // private copy and never reach sentAt().
    if (stamps > 0) {
        void* shared = ::mmap(nullptr, stamps * sizeof(std::atomic<std::int64_t>),
                              PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        check(shared != MAP_FAILED, "shared memory");
        farEnd.stamps_ = static_cast<std::atomic<std::int64_t>*>(shared);
        farEnd.stampCount_ = stamps;
    }
    int control[2];
    int result[2];
    check(::pipe2(control, O_CLOEXEC) == 0 && ::pipe2(result, O_CLOEXEC) == 0, "pipe");
    // The fork copies the address space, so the spans held by `body` stay valid in the child. Each
    // side then closes the pipe ends it does not use: a child that kept control[1] would never see
    // the control pipe end.
    farEnd.pid_ = ::fork();
    check(farEnd.pid_ >= 0, "fork");
    if (farEnd.pid_ == 0) {
        ::close(control[1]);
        ::close(result[0]);
        const ChildPipes pipes{control[0], result[1], pty.master()};
        // Stays '0' if the control pipe closes before start(), because `body` is then skipped.
        char verdict = '0';
        if (readControl(pipes.control))
            verdict = body(pipes, farEnd.stamps_) ? '1' : '0';
        (void)!::write(pipes.result, &verdict, 1);
        // Stay until told to go, so that the terminal does not hang up under the port.
        while (readControl(pipes.control)) {
        }
        ::_exit(0);
    }
    ::close(control[0]);
    ::close(result[1]);
    farEnd.controlFd_ = control[1];
    farEnd.resultFd_ = result[0];
    pty.closeMaster();
    return farEnd;
}

FarEnd FarEnd::sink(PseudoTerminal& pty, std::span<const std::uint8_t> expected) {
    return spawn(pty, 0, [expected](const ChildPipes& pipes, std::atomic<std::int64_t>*) {
        std::vector<std::uint8_t> buffer(65536);
        std::size_t offset = 0;
        bool same = true;
        while (offset < expected.size() && waitReadable(pipes.master)) {
            const ssize_t got = ::read(pipes.master, buffer.data(),
                                       std::min(buffer.size(), expected.size() - offset));
            if (got > 0) {
                // After a mismatch the comparing stops but the reading goes on, so the sender is
                // not left blocked on a full terminal.
                same = same && std::memcmp(buffer.data(), expected.data() + offset,
                                           static_cast<std::size_t>(got)) == 0;
                offset += static_cast<std::size_t>(got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;
            }
        }
        return same && offset == expected.size();
    });
}

FarEnd FarEnd::source(PseudoTerminal& pty, std::span<const std::uint8_t> data, std::size_t block) {
    return spawn(pty, 0, [data, block](const ChildPipes& pipes, std::atomic<std::int64_t>*) {
        writeAll(pipes.master, data.data(), data.size(), block);
        return true;
    });
}

FarEnd FarEnd::pinger(PseudoTerminal& pty, std::size_t count, std::chrono::microseconds gap) {
    return spawn(pty, count,
                 [count, gap](const ChildPipes& pipes, std::atomic<std::int64_t>* stamps) {
                     const timespec pause{0, static_cast<long>(gap.count()) * 1000};
                     const std::uint8_t byte = 0x55;
                     for (std::size_t round = 0; round < count; ++round) {
                         ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
                         // Stored before the write, so the stamp is in place by the time the byte
                         // can reach the parent's handler.
                         stamps[round].store(nowNanoseconds());
                         writeAll(pipes.master, &byte, 1, 1);
                         if (!readControl(pipes.control))
                             return false;
                     }
                     return true;
                 });
}

FarEnd::FarEnd(FarEnd&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      controlFd_(std::exchange(other.controlFd_, -1)),
      resultFd_(std::exchange(other.resultFd_, -1)),
      stamps_(std::exchange(other.stamps_, nullptr)),
      stampCount_(std::exchange(other.stampCount_, 0)) {}

FarEnd::~FarEnd() {
    // Must come before waitpid: the closed pipe is what ends the child's last loop.
    if (controlFd_ >= 0)
        ::close(controlFd_);
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
    if (resultFd_ >= 0)
        ::close(resultFd_);
    if (stamps_)
        ::munmap(stamps_, stampCount_ * sizeof(std::atomic<std::int64_t>));
}

void FarEnd::start() {
    const char go = 'g';
    check(::write(controlFd_, &go, 1) == 1, "start the far end");
}

// Sends the same byte as start(); the child tells them apart by order alone, the first being the
// go-ahead.
void FarEnd::ack() {
    start();
}

// Call it once: there is a single verdict byte, and a second call would wait on a pipe the child
// still holds open.
bool FarEnd::succeeded() {
    char verdict = '0';
    waitReadable(resultFd_);
    return ::read(resultFd_, &verdict, 1) == 1 && verdict == '1';
}

Clock::time_point FarEnd::sentAt(std::size_t index) const {
    return Clock::time_point(std::chrono::nanoseconds(stamps_[index].load()));
}

}  // namespace bench
