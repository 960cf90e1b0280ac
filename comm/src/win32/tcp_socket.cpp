// Winsock under the network backend. The socket reports its readiness through an event object
// (WSAEventSelect, which also makes it non-blocking), so that one WaitForMultipleObjects covers
// the socket and the backend's own events. Winsock records each kind of network event once
// and records it again only after the call that "re-enables" it: FD_READ after a receive (at
// once if data is left), FD_WRITE only after a send failed with WSAEWOULDBLOCK and room came
// back, FD_CLOSE never. So the socket keeps what it learned as levels (readable, writable,
// ended) until a receive or a refused send says otherwise, and a wait for a socket that is
// already ready does not sleep.
#include "tcp_socket.h"

#include "windows_api.h"
// After windows_api.h, whose order rules apply to everything that includes <windows.h>.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "comm/device.h"
#include "device_users.h"

namespace comm::net {

namespace {

// Winsock needs one WSAStartup per process before its first call; it stays started until the
// process ends. 0 or the Winsock error.
int startWinsock() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

struct ErrorPair {
    int winsock;
    int errnoValue;
};
constexpr ErrorPair kErrors[] = {
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAEHOSTDOWN, EHOSTUNREACH},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETRESET, ENETRESET},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAENOBUFS, ENOBUFS},
    {WSAEMFILE, EMFILE},
    {WSAEACCES, EACCES},
    {WSAENOTCONN, ENOTCONN},
    {WSAESHUTDOWN, EPIPE},
    {WSAENOTSOCK, ENOTSOCK},
    {WSAEINVAL, EINVAL},
    {WSAEWOULDBLOCK, EAGAIN},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEINTR, EINTR},
    {WSA_NOT_ENOUGH_MEMORY, ENOMEM},
    {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
};

// The errno value for a Winsock error; EIO for one that has none.
int fromWinsock(int code) {
    for (const ErrorPair& pair : kErrors)
        if (pair.winsock == code)
            return pair.errnoValue;
    return EIO;
}

int lastError() {
    return fromWinsock(::WSAGetLastError());
}

// The connection's figures (SIO_TCP_INFO, version 0: Windows 10 1703 and later), which the
// headers declare only for programs that require that version; an older Windows refuses the
// request.
constexpr DWORD kSioTcpInfo = _WSAIORW(IOC_VENDOR, 39);
struct TcpInfoV0 {
    int state;
    ULONG mss;
    ULONG64 connectionTimeMs;
    BOOLEAN timestampsEnabled;
    ULONG rttUs;
    ULONG minRttUs;
    ULONG bytesInFlight;
    ULONG cwnd;
    ULONG sndWnd;  // the peer's receive window
    ULONG rcvWnd;
    ULONG rcvBuf;
    ULONG64 bytesOut;
    ULONG64 bytesIn;
    ULONG bytesReordered;
    ULONG bytesRetrans;
    ULONG fastRetrans;
    ULONG dupAcksIn;
    ULONG timeoutEpisodes;
    UCHAR synRetrans;
};

// The texts of the errno values above and of the backend's own, as the C library of a Linux
// system words them, so that a reason reads the same on both systems.
struct ErrorText {
    int errnoValue;
    const char* text;
};
constexpr ErrorText kTexts[] = {
    {ECONNREFUSED, "Connection refused"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNRESET, "Connection reset by peer"},
    {ECONNABORTED, "Software caused connection abort"},
    {EHOSTUNREACH, "No route to host"},
    {ENETUNREACH, "Network is unreachable"},
    {ENETDOWN, "Network is down"},
    {ENETRESET, "Connection reset by network"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {EADDRINUSE, "Address already in use"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {ENOBUFS, "No buffer space available"},
    {EMFILE, "Too many open files"},
    {EACCES, "Permission denied"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {EPIPE, "Broken pipe"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {EINVAL, "Invalid argument"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EINPROGRESS, "Operation now in progress"},
    {EINTR, "Interrupted system call"},
    {ENOMEM, "Cannot allocate memory"},
    {EPROTONOSUPPORT, "Protocol not supported"},
    {EIO, "Input/output error"},
    {EPROTO, "Protocol error"},
    {ENODEV, "No such device"},
    {ENXIO, "No such device or address"},
};

Lookup lookupFailure(int code) {
    Lookup lookup;
    switch (code) {
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            lookup.failure = LookupFailure::NotFound;
            break;
        case WSATRY_AGAIN:
            lookup.failure = LookupFailure::TryLater;
            break;
        case WSA_NOT_ENOUGH_MEMORY:
            lookup.failure = LookupFailure::OutOfMemory;
            break;
        default:
            lookup.failure = LookupFailure::Other;
            lookup.detail = systemErrorText(code);
            break;
    }
    return lookup;
}

SocketAddress toSocketAddress(const addrinfo& info) {
    SocketAddress address;
    address.family = info.ai_family;
    address.length = std::min<std::size_t>(info.ai_addrlen, address.bytes.size());
    std::memcpy(address.bytes.data(), info.ai_addr, address.length);
    return address;
}

DWORD waitTimeout(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// Puts the handles of the present events after the first `used` entries of `handles`, and for
// each its index in `events` into `indexes`. Returns the new count.
DWORD addEvents(std::span<const WaitEvent* const> events, HANDLE* handles, int* indexes,
                DWORD used) {
    const std::size_t count = std::min(events.size(), kMaxWaitEvents);
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i] == nullptr || events[i]->handle() == nullptr)
            continue;
        handles[used] = events[i]->handle();
        indexes[used++] = static_cast<int>(i);
    }
    return used;
}

}  // namespace

struct TcpSocket::State {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT networkEvent = WSA_INVALID_EVENT;
    // The levels below: send() runs on any thread while the waiting thread takes the news.
    std::mutex mutex;
    bool readable = false;
    bool writable = false;
    bool ended = false;  // the peer closed or reset: every call answers at once from now on
    int endError = 0;

    ~State() {
        if (networkEvent != WSA_INVALID_EVENT)
            ::WSACloseEvent(networkEvent);
    }

    /// Raises the levels that recorded network events announce.
    void record(const WSANETWORKEVENTS& news) {
        if (news.lNetworkEvents & FD_READ)
            readable = true;
        if (news.lNetworkEvents & FD_WRITE)
            writable = true;
        if (news.lNetworkEvents & FD_CLOSE) {
            ended = true;
            endError = news.iErrorCode[FD_CLOSE_BIT];
        }
    }

    /// Takes the network events Winsock recorded since the last call; with `mutex` held.
    void takeNewsLocked() {
        WSANETWORKEVENTS news{};
        if (::WSAEnumNetworkEvents(socket, networkEvent, &news) == 0) {
            record(news);
            return;
        }
        // A socket whose news cannot be read is of no further use: the next call ends it.
        ended = true;
        endError = ::WSAGetLastError();
    }

    bool readyLocked(Interest interest) const {
        return (interest.read && (readable || ended)) || (interest.write && (writable || ended));
    }

    /// What a call that finds nothing to do answers once the peer's end is recorded: the
    /// socket counts as ready for good then, and must not turn that into a busy loop.
    int endedResult(int error, int orderlyEnd) const {
        if (error != EAGAIN || !ended)
            return error;
        return endError != 0 ? fromWinsock(endError) : orderlyEnd;
    }

    /// A new socket for `family` that reports to `networkEvent` and never blocks; 0 or the
    /// Winsock error.
    int open(int family) {
        if (const int error = startWinsock())
            return error;
        if (networkEvent == WSA_INVALID_EVENT)
            networkEvent = ::WSACreateEvent();
        if (networkEvent == WSA_INVALID_EVENT)
            return ::WSAGetLastError();
        // Like the descriptors on Linux, the socket stays out of programs that this one starts.
        socket = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET)
            return ::WSAGetLastError();
        const long watched = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;
        return ::WSAEventSelect(socket, networkEvent, watched) != 0 ? ::WSAGetLastError() : 0;
    }

    /// Waits for the connect under way; 0 or the Winsock error.
    int finishConnect(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const int left = remainingMs(deadline);
            if (left == 0)
                return WSAETIMEDOUT;
            const DWORD result = ::WaitForSingleObject(networkEvent, static_cast<DWORD>(left));
            if (result == WAIT_FAILED)
                return static_cast<int>(::GetLastError());
            if (result != WAIT_OBJECT_0)
                continue;
            WSANETWORKEVENTS news{};
            if (::WSAEnumNetworkEvents(socket, networkEvent, &news) != 0)
                return ::WSAGetLastError();
            // A server's first bytes, or its end, may come with the connection's news.
            record(news);
            if (news.lNetworkEvents & FD_CONNECT)
                return news.iErrorCode[FD_CONNECT_BIT];
        }
    }
};

Lookup lookUp(const std::string& host, std::uint16_t port) {
    if (const int error = startWinsock())
        return lookupFailure(error);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found))
        return lookupFailure(error);
    Lookup lookup;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        lookup.addresses.push_back(toSocketAddress(*a));
    ::freeaddrinfo(found);
    return lookup;
}

bool isIpv6Literal(const std::string& text) {
    in6_addr address;
    return startWinsock() == 0 && ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::string errorText(int error) {
    for (const ErrorText& entry : kTexts)
        if (entry.errnoValue == error)
            return entry.text;
    return "Unknown error " + std::to_string(error);
}

TcpSocket::TcpSocket() : state_(std::make_unique<State>()) {}

TcpSocket::~TcpSocket() {
    close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept = default;

int TcpSocket::connect(const SocketAddress& address,
                       std::chrono::steady_clock::time_point deadline) {
    close();
    State& s = *state_;
    int error = s.open(address.family);
    if (error == 0 && ::connect(s.socket, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                                static_cast<int>(address.length)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            error = s.finishConnect(deadline);
    }
    if (error != 0) {
        close();
        return fromWinsock(error);
    }
    s.writable = true;
    const BOOL on = TRUE;
    ::setsockopt(s.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(s.socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    return 0;
}

int TcpSocket::send(std::span<const std::uint8_t> bytes, std::size_t& sent) {
    sent = 0;
    std::lock_guard lock(state_->mutex);
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int n = ::send(state_->socket, reinterpret_cast<const char*>(bytes.data()), size, 0);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return 0;
    }
    const int error = lastError();
    // Lowered under the lock, so that the FD_WRITE this failure arms cannot be taken before.
    if (error == EAGAIN)
        state_->writable = false;
    return state_->endedResult(error, ECONNRESET);
}

int TcpSocket::receive(std::span<std::uint8_t> buffer, std::size_t& received) {
    received = 0;
    std::lock_guard lock(state_->mutex);
    // The receive re-arms FD_READ, which Winsock records again at once if data is left.
    state_->readable = false;
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int n = ::recv(state_->socket, reinterpret_cast<char*>(buffer.data()), size, 0);
    if (n >= 0) {
        received = static_cast<std::size_t>(n);
        return 0;
    }
    return state_->endedResult(lastError(), 0);
}

Readiness TcpSocket::wait(Interest interest, std::span<const WaitEvent* const> events,
                          int timeoutMs) {
    State& s = *state_;
    HANDLE handles[1 + kMaxWaitEvents];
    int indexes[1 + kMaxWaitEvents];
    DWORD count = addEvents(events, handles, indexes, 0);
    const DWORD eventCount = count;
    const bool watchSocket = interest.read || interest.write;
    if (watchSocket)
        handles[count++] = s.networkEvent;
    bool readyNow;
    {
        std::lock_guard lock(s.mutex);
        readyNow = watchSocket && s.readyLocked(interest);
    }
    Readiness readiness;
    // The socket's event is only signalled for news: one that is ready already must not sleep.
    const DWORD result = count == 0
                             ? WAIT_TIMEOUT
                             : ::WaitForMultipleObjects(count, handles, FALSE,
                                                        readyNow ? 0 : waitTimeout(timeoutMs));
    if (result == WAIT_FAILED) {
        readiness.error = fromWinsock(static_cast<int>(::GetLastError()));
        return readiness;
    }
    if (result < WAIT_OBJECT_0 + eventCount)
        readiness.event = indexes[result - WAIT_OBJECT_0];
    if (watchSocket) {
        std::lock_guard lock(s.mutex);
        s.takeNewsLocked();
        readiness.readable = interest.read && (s.readable || s.ended);
        readiness.writable = interest.write && (s.writable || s.ended);
    }
    return readiness;
}

void TcpSocket::shutdown() {
    if (state_ && state_->socket != INVALID_SOCKET)
        ::shutdown(state_->socket, SD_BOTH);
}

bool TcpSocket::holdsUnsent() const {
    if (!state_ || state_->socket == INVALID_SOCKET)
        return false;
    DWORD version = 0;
    TcpInfoV0 info{};
    DWORD length = 0;
    if (::WSAIoctl(state_->socket, kSioTcpInfo, &version, sizeof version, &info, sizeof info,
                   &length, nullptr, nullptr) != 0)
        return false;
    return info.sndWnd == 0;
}

void TcpSocket::resetOnClose() {
    if (!state_ || state_->socket == INVALID_SOCKET)
        return;
    const linger now{1, 0};
    ::setsockopt(state_->socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                 sizeof now);
}

void TcpSocket::close() {
    if (!state_ || state_->socket == INVALID_SOCKET)
        return;
    ::closesocket(state_->socket);
    state_->socket = INVALID_SOCKET;
    state_->readable = state_->writable = state_->ended = false;
    state_->endError = 0;
    if (state_->networkEvent != WSA_INVALID_EVENT)
        ::WSAResetEvent(state_->networkEvent);
}

void waitForAny(std::span<const WaitEvent* const> events, int timeoutMs) {
    HANDLE handles[kMaxWaitEvents];
    int indexes[kMaxWaitEvents];
    const DWORD count = addEvents(events, handles, indexes, 0);
    if (count == 0)
        ::Sleep(waitTimeout(timeoutMs));
    else
        ::WaitForMultipleObjects(count, handles, FALSE, waitTimeout(timeoutMs));
}

}  // namespace comm::net
