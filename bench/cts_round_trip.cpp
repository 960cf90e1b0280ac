/*
 * Measures two kinds of round trip in microseconds: from an RTS change on a simulated port to the
 * handling of the CTS change, and one byte to a forked echo process and back over loopback TCP.
 * Rounds run strictly one after another, and the samples come back in that order, so they must be
 * sorted before percentile() is used on them.
 */
#include "cts_round_trip.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "bench_support.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "simulator_process.h"

namespace bench {

namespace {

double microsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Switches off Nagle's algorithm, which can hold back a small write while earlier data is
// unacknowledged.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

std::vector<double> ctsRoundTrips(const std::string& simulator, std::size_t count) {
    SimulatorProcess sim(simulator, {"--keying-delay", "0"});
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    port.setDeviceName(sim.urlA());
    port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::RxChar, comm::LineEvent::Error});
    bool changed = false;
    Clock::time_point changedAt;
    port.onCts([&](comm::SerialPort&) {
        // The time is taken in the handler, so the loop's way back out of pumpUntil() is not
        // measured.
        changedAt = Clock::now();
        changed = true;
    });
    port.openPort();
    std::vector<double> micros;
    micros.reserve(count);
    bool level = false;
    for (std::size_t round = 0; round < count; ++round) {
        // Flipping the level each round, starting with on, makes every call a real change of the
        // line.
        level = !level;
        // Must be cleared before RTS is set; a flag left from the previous round would end the
        // wait at once.
        changed = false;
        const auto start = Clock::now();
        port.setRtsLine(level);
        if (!mainThread.pumpUntil([&] { return changed; }, std::chrono::seconds(5)))
            throw std::runtime_error("no CTS change after RTS went " +
                                     std::string(level ? "on" : "off"));
        micros.push_back(microsSince(start, changedAt));
    }
    port.closePort();
    // Runs the hand-offs still queued after the close while the port and the captured variables
    // exist.
    mainThread.pump();
    return micros;
}

std::vector<double> tcpEchoRoundTrips(std::size_t count) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose a free port, and getsockname() stores it in `address` for the
    // connect below. The chain stops at the first failure, which keeps that call's errno for the
    // message.
    check(listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "loopback listener");
    // The socket is listening before the fork, so the parent can connect even if the child has not
    // reached accept() yet.
    const pid_t child = ::fork();
    check(child >= 0, "fork");
    if (child == 0) {
        const int peer = ::accept(listener, nullptr, nullptr);
        noDelay(peer);
        char byte;
        // Ends when the parent closes its connection and read() returns 0, which is why the parent
        // closes before it waits. _exit() then skips the exit handlers and stream buffers
        // inherited from the parent.
        while (::read(peer, &byte, 1) == 1 && ::write(peer, &byte, 1) == 1) {
        }
        ::_exit(0);
    }
    ::close(listener);
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(::connect(connection, reinterpret_cast<sockaddr*>(&address), length) == 0,
          "connect to the echo");
    noDelay(connection);
    std::vector<double> micros;
    micros.reserve(count);
    for (std::size_t round = 0; round < count; ++round) {
        char byte = 'e';
        const auto start = Clock::now();
        check(::write(connection, &byte, 1) == 1 && ::read(connection, &byte, 1) == 1, "echo");
        micros.push_back(microsSince(start, Clock::now()));
    }
    ::close(connection);
    ::waitpid(child, nullptr, 0);
    return micros;
}

}  // namespace bench
