#include "loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace rfc2217test::loopback {

namespace {

// Once per process, before the first socket; Winsock stays started until the process ends.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET native(Socket socket) {
    return static_cast<SOCKET>(socket);
}

// A socket bound to 127.0.0.1 at a port the system picks, and that port.
Socket bindLoopback(std::uint16_t& port) {
    if (!startWinsock())
        return kNoSocket;
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(static_cast<Socket>(s));
        return kNoSocket;
    }
    port = ntohs(address.sin_port);
    return static_cast<Socket>(s);
}

int clamp(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

Socket listenOnLoopback(std::uint16_t& port) {
    const Socket socket = bindLoopback(port);
    if (socket == kNoSocket || ::listen(native(socket), 4) != 0) {
        close(socket);
        return kNoSocket;
    }
    return socket;
}

std::uint16_t unusedPort() {
    std::uint16_t port = 0;
    close(bindLoopback(port));
    return port;
}

bool waitReadable(Socket socket, int timeoutMs) {
    WSAPOLLFD pfd{native(socket), POLLRDNORM, 0};
    return ::WSAPoll(&pfd, 1, timeoutMs) == 1;
}

bool waitReset(Socket socket, int timeoutMs) {
    // WSAPoll wants something to watch: out-of-band data, which no client here sends. It
    // reports the hang-up or error of a reset all the same.
    WSAPOLLFD pfd{native(socket), POLLRDBAND, 0};
    return ::WSAPoll(&pfd, 1, timeoutMs) == 1 && (pfd.revents & (POLLHUP | POLLERR)) != 0;
}

bool tellsUnsentBytes(Socket socket) {
    // Version 0 of the connection's figures; a system that has none refuses the request.
    DWORD version = 0;
    char figures[256];
    DWORD length = 0;
    return ::WSAIoctl(native(socket), _WSAIORW(IOC_VENDOR, 39), &version, sizeof version, figures,
                      sizeof figures, &length, nullptr, nullptr) == 0;
}

Socket accept(Socket listener) {
    const SOCKET client = ::accept(native(listener), nullptr, nullptr);
    return client == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(client);
}

long send(Socket socket, const std::uint8_t* data, std::size_t size) {
    return ::send(native(socket), reinterpret_cast<const char*>(data), clamp(size), 0);
}

long receive(Socket socket, std::uint8_t* buffer, std::size_t size) {
    return ::recv(native(socket), reinterpret_cast<char*>(buffer), clamp(size), 0);
}

void close(Socket socket) {
    if (socket != kNoSocket)
        ::closesocket(native(socket));
}

void abort(Socket socket) {
    if (socket == kNoSocket)
        return;
    const linger now{1, 0};
    ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                 sizeof now);
    close(socket);
}

}  // namespace rfc2217test::loopback
