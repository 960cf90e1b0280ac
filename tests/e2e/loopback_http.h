// Plain TCP on loopback for tests: a free port, a raw exchange, an HTTP GET.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

/// A port nothing listens on right now (bound and released again).
inline std::uint16_t freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

/// A connected socket to 127.0.0.1:`port`, or -1.
inline int connectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Everything the peer sends until it closes, waiting at most `timeout` in all; `closed` tells
/// whether the peer closed (rather than the time running out).
inline std::string readUntilClosed(int fd, std::chrono::milliseconds timeout,
                                   bool* closed = nullptr) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            if (closed != nullptr)
                *closed = true;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (closed != nullptr)
        *closed = false;
    return text;
}

/// Sends `request` (as far as the peer takes it) and returns the whole answer; `closed` tells
/// whether the peer closed within `timeout`.
inline std::string sendAndReceive(std::uint16_t port, const std::string& request,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                  bool* closed = nullptr) {
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t count = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }
    std::string answer = readUntilClosed(fd, timeout, closed);
    close(fd);
    return answer;
}

/// The body of GET `target` over HTTP/1.0, or "" when the answer is not 200.
inline std::string httpGet(std::uint16_t port, const std::string& target) {
    const std::string answer =
        sendAndReceive(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200", 0) != 0 && answer.rfind("HTTP/1.0 200", 0) != 0)
        return {};
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

}  // namespace testsupport
