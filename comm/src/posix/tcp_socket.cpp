/*
 * Looks up hosts and runs one non-blocking TCP connection, reporting failures as errno values.
 * lookUp gives the addresses, and connect tries one of them until a deadline. After that send and
 * receive return at once; on EAGAIN the caller goes to wait, which polls the socket together with
 * the caller's events. The descriptor is -1 while there is no connection, and close brings it back
 * to that state.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "comm/device.h"
#include "device_users.h"

namespace comm::net {

namespace {

Lookup lookupFailure(int gaiError, int systemError) {
    Lookup lookup;
    switch (gaiError) {
        case EAI_NONAME:
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            lookup.failure = LookupFailure::NotFound;
            break;
        case EAI_AGAIN:
            lookup.failure = LookupFailure::TryLater;
            break;
        case EAI_MEMORY:
            lookup.failure = LookupFailure::OutOfMemory;
            break;
        case EAI_SYSTEM:
            lookup.failure = LookupFailure::System;
            // Falls back to EIO so that a System failure does not carry 0, which would read as
            // success.
            lookup.error = systemError != 0 ? systemError : EIO;
            break;
        default:
            lookup.failure = LookupFailure::Other;
            lookup.detail = ::gai_strerror(gaiError);
            break;
    }
    return lookup;
}

SocketAddress toSocketAddress(const addrinfo& info) {
    SocketAddress address;
    address.family = info.ai_family;
    // The length is capped at the room in the address, so the copy below cannot run past it.
    address.length = std::min<std::size_t>(info.ai_addrlen, address.bytes.size());
    std::memcpy(address.bytes.data(), info.ai_addr, address.length);
    return address;
}

// poll() for up to timeoutMs (-1: no limit), again after a signal with what is left.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs) {
    // For -1 this deadline is never read: timeoutMs stays negative, and a retry waits without
    // limit again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs);
        // Count and error share one int: above 0 is the number of ready entries, 0 a timeout,
        // below 0 a negated errno value.
        if (ready >= 0 || errno != EINTR)
            return ready < 0 ? -errno : ready;
        if (timeoutMs >= 0)
            timeoutMs = remainingMs(deadline);
    }
}

// The events as poll entries after the first `used` of `fds`; an absent event polls nothing.
nfds_t addEvents(std::span<const WaitEvent* const> events, pollfd* fds, nfds_t used) {
    // Events beyond kMaxWaitEvents are ignored, which keeps the callers' fixed arrays from
    // overflowing. An absent event still takes an entry, with descriptor -1 that poll skips, so
    // positions keep matching the caller's list.
    for (const WaitEvent* event : events.first(std::min(events.size(), kMaxWaitEvents)))
        fds[used++] = {event != nullptr ? event->fd() : -1, POLLIN, 0};
    return used;
}

// Waits for a non-blocking connect to finish; gives its result.
int finishConnect(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const int left = remainingMs(deadline);
        // Checked ahead of the poll, so a deadline that has already passed gives ETIMEDOUT without
        // looking at the socket.
        if (left == 0)
            return ETIMEDOUT;
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = pollFor(&pfd, 1, left);
        if (ready < 0)
            return -ready;
        if (ready == 0)
            continue;
        // Writable only means that the attempt is over. SO_ERROR tells how it ended: 0 when
        // connected, otherwise a value such as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

}  // namespace

// Moving a TcpSocket leaves the source without a State, hence the null checks in close, shutdown,
// holdsUnsent and resetOnClose. connect, send, receive and wait follow the pointer unchecked and
// must not be used on a moved-from object.
struct TcpSocket::State {
    int fd = -1;
};

// Blocks for as long as the resolver takes; no deadline applies here. The addresses keep the
// resolver's order, both IPv4 and IPv6, and asking for stream sockets avoids repeats of one
// address for other socket types.
Lookup lookUp(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // Cleared so that lookupFailure does not take a value left by an earlier call for the cause.
    errno = 0;
    if (int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found))
        return lookupFailure(gai, errno);
    Lookup lookup;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        lookup.addresses.push_back(toSocketAddress(*a));
    ::freeaddrinfo(found);
    return lookup;
}

// Takes the bare address only: "::1" passes, "[::1]" does not.
bool isIpv6Literal(const std::string& text) {
    in6_addr address;
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::string errorText(int error) {
    return systemErrorText(error);
}

TcpSocket::TcpSocket() : state_(std::make_unique<State>()) {}

TcpSocket::~TcpSocket() {
    close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept = default;

int TcpSocket::connect(const SocketAddress& address,
                       std::chrono::steady_clock::time_point deadline) {
    // Drops an earlier connection, so one object can try several addresses in turn.
    close();
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // Stored before connecting so that close() releases the descriptor if the attempt fails.
    state_->fd = fd;
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.length)) != 0)
        error = errno == EINPROGRESS ? finishConnect(fd, deadline) : errno;
    if (error != 0) {
        close();
        return error;
    }
    // Small writes go out without waiting to be merged, and keep-alive probes can discover a peer
    // that vanished silently. The connection works without either option, so their results are not
    // checked.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return 0;
}

// May take only part of the bytes: if 600 of 1000 fit, it returns 0 with sent at 600, and the
// caller must send the rest. A full buffer gives EAGAIN with sent at 0.
int TcpSocket::send(std::span<const std::uint8_t> bytes, std::size_t& sent) {
    sent = 0;
    for (;;) {
        // No SIGPIPE for a peer that has gone: the error says so.
        const ssize_t n =
            ::send(state_->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
}

// For a buffer that is not empty, 0 with nothing received means the peer has ended its sending
// side; no data yet is EAGAIN instead.
int TcpSocket::receive(std::span<std::uint8_t> buffer, std::size_t& received) {
    received = 0;
    for (;;) {
        const ssize_t n = ::recv(state_->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n >= 0) {
            received = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
}

Readiness TcpSocket::wait(Interest interest, std::span<const WaitEvent* const> events,
                          int timeoutMs) {
    const short watched =
        static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0));
    pollfd fds[1 + kMaxWaitEvents];
    // poll reports hang-ups and errors even when not asked for. With neither interest set, -1
    // hides the socket, so that a broken connection does not end a wait meant for the events
    // alone.
    fds[0] = {watched != 0 ? state_->fd : -1, watched, 0};
    const nfds_t count = addEvents(events, fds, 1);
    Readiness readiness;
    const int ready = pollFor(fds, count, timeoutMs);
    if (ready < 0) {
        readiness.error = -ready;
        return readiness;
    }
    // A hang-up or an error is news for both directions: the next call reports it.
    const short got = fds[0].revents;
    readiness.readable = interest.read && (got & (POLLIN | POLLHUP | POLLERR));
    readiness.writable = interest.write && (got & (POLLOUT | POLLHUP | POLLERR));
    // Entry i belongs to events[i - 1]. Only the first signalled event is reported, so an earlier
    // one in the list takes priority.
    for (nfds_t i = 1; i < count && readiness.event < 0; ++i)
        if (fds[i].revents != 0)
            readiness.event = static_cast<int>(i - 1);
    return readiness;
}

// Ends both directions but keeps the descriptor open, so its number cannot be reused for something
// else before close().
void TcpSocket::shutdown() {
    if (state_ && state_->fd >= 0)
        ::shutdown(state_->fd, SHUT_RDWR);
}

// Counts bytes not yet sent at all; those sent but not yet acknowledged are left out. A failed
// query reads as nothing unsent.
bool TcpSocket::holdsUnsent() const {
    int unsent = 0;
    return state_ && state_->fd >= 0 && ::ioctl(state_->fd, SIOCOUTQNSD, &unsent) == 0 &&
           unsent > 0;
}

void TcpSocket::resetOnClose() {
    if (!state_ || state_->fd < 0)
        return;
    // Lingering for zero seconds makes the later close() discard unsent data and reset the
    // connection instead of ending it in order.
    const linger now{1, 0};
    ::setsockopt(state_->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

void TcpSocket::close() {
    if (state_ && state_->fd >= 0) {
        ::close(state_->fd);
        // Makes a second close, such as the destructor's, do nothing; the old number may by then
        // belong to another open file.
        state_->fd = -1;
    }
}

// Does not tell which event ended the wait, or whether it timed out, so the caller must check for
// itself. If all events are absent, it sleeps for the whole timeout.
void waitForAny(std::span<const WaitEvent* const> events, int timeoutMs) {
    pollfd fds[kMaxWaitEvents];
    pollFor(fds, addEvents(events, fds, 0), timeoutMs);
}

}  // namespace comm::net
