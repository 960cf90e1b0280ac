/*
 * Gives the loopback tests plain TCP sockets over POSIX calls. A listener comes from binding to a
 * system-picked port and then listening; accept() yields the connection that send() and receive()
 * use, and it ends through close() in order or abort() with a reset. Failures come back as
 * kNoSocket, which close() and abort() ignore.
 */
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rfc2217test::loopback {

namespace {

// A socket bound to 127.0.0.1 at a port the system picks, and that port.
Socket bindLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 at bind(), which makes the system choose one; getsockname() then
    // overwrites address with the real number.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return kNoSocket;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

Socket listenOnLoopback(std::uint16_t& port) {
    const Socket socket = bindLoopback(port);
    if (socket == kNoSocket || ::listen(static_cast<int>(socket), 4) != 0) {
        close(socket);
        return kNoSocket;
    }
    return socket;
}

// Nothing listens on the port once its socket is closed, so connecting to it is refused. Gives 0
// if binding failed.
std::uint16_t unusedPort() {
    std::uint16_t port = 0;
    close(bindLoopback(port));
    return port;
}

// A hang-up or error counts as readable too, since poll() reports those unasked; a timeout gives
// false.
bool waitReadable(Socket socket, int timeoutMs) {
    pollfd pfd{static_cast<int>(socket), POLLIN, 0};
    return ::poll(&pfd, 1, timeoutMs) == 1;
}

bool waitReset(Socket socket, int timeoutMs) {
    // Asking for nothing: poll() reports the hang-up or error of a reset all the same.
    pollfd pfd{static_cast<int>(socket), 0, 0};
    return ::poll(&pfd, 1, timeoutMs) == 1 && (pfd.revents & (POLLHUP | POLLERR)) != 0;
}

bool tellsUnsentBytes(Socket) {
    return true;
}

Socket accept(Socket listener) {
    const int client = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return client < 0 ? kNoSocket : client;
}

long send(Socket socket, const std::uint8_t* data, std::size_t size) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has ended would raise SIGPIPE and
    // kill the test process.
    return ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
}

long receive(Socket socket, std::uint8_t* buffer, std::size_t size) {
    return ::recv(static_cast<int>(socket), buffer, size, 0);
}

void close(Socket socket) {
    if (socket != kNoSocket)
        ::close(static_cast<int>(socket));
}

void abort(Socket socket) {
    if (socket == kNoSocket)
        return;
    // Lingering switched on with zero seconds makes close() drop unsent bytes and send a reset.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(socket);
}

}  // namespace rfc2217test::loopback
