#include "rfc2217/endpoint.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace comm::rfc2217 {

namespace {

constexpr std::string_view kScheme = "rfc2217://";

int parsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return EINVAL;
    port = static_cast<std::uint16_t>(value);
    return 0;
}

int resolveError(int gaiError) {
    switch (gaiError) {
        case EAI_SYSTEM:
            return errno != 0 ? errno : EIO;
        case EAI_AGAIN:
            return EAGAIN;
        case EAI_MEMORY:
            return ENOMEM;
        default:
            return ENXIO;
    }
}

// Waits for a non-blocking connect to finish; gives its result.
int finishConnect(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

int connectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline, int& fd) {
    fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0)
        error = errno == EINPROGRESS ? finishConnect(fd, deadline) : errno;
    if (error != 0) {
        ::close(fd);
        fd = -1;
        return error;
    }
    // Small control messages (an RTS change) must leave at once, not wait for more bytes.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return 0;
}

}  // namespace

int parseEndpoint(const std::string& url, Endpoint& endpoint) {
    std::string_view rest(url);
    if (!rest.starts_with(kScheme))
        return EINVAL;
    rest.remove_prefix(kScheme.size());
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return EINVAL;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.starts_with(':'))
            return EINVAL;
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            return EINVAL;
        host = rest.substr(0, colon);
        rest.remove_prefix(colon);
    }
    rest.remove_prefix(1);
    if (host.empty() || host.find_first_of("/?#@[] ") != std::string_view::npos)
        return EINVAL;
    if (int error = parsePort(rest, endpoint.port))
        return error;
    endpoint.host = std::string(host);
    return 0;
}

int connectTcp(const Endpoint& endpoint, std::chrono::milliseconds timeout, int& fd) {
    fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    errno = 0;
    const std::string port = std::to_string(endpoint.port);
    if (int gai = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found))
        return resolveError(gai);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    int error = ENXIO;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        error = connectOne(*a, deadline, fd);
        if (error == 0 || error == ETIMEDOUT)
            return error;
    }
    return error;
}

}  // namespace comm::rfc2217
