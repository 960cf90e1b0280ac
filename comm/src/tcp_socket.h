// The TCP connection under the network backend, with everything that differs between the OSes
// kept out of the protocol code: the socket itself, the name lookup, a connect that gives up at
// a deadline, sends and receives that never wait, and one wait for "the socket is ready or one
// of these events is signalled". Each OS has its own tcp_socket.cpp (posix/: BSD sockets and
// poll(); win32/: Winsock, WSAEventSelect and WaitForMultipleObjects).
//
// Errors are errno values on every OS (ECONNREFUSED, ETIMEDOUT, ECONNRESET, EHOSTUNREACH, ...;
// the Windows form maps its Winsock codes onto them), so that the backend's checks and reasons
// are the same everywhere; errorText() gives their text.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comm/wait_event.h"

namespace comm::net {

/// One address a host name resolved to, in the OS's own form (a sockaddr of `length` bytes).
struct SocketAddress {
    std::array<std::byte, 128> bytes{};
    std::size_t length = 0;
    int family = 0;
};

/// Why a name lookup found no address.
enum class LookupFailure { None, NotFound, TryLater, OutOfMemory, System, Other };

struct Lookup {
    LookupFailure failure = LookupFailure::None;
    int error = 0;       // System: the errno value behind it
    std::string detail;  // Other: the resolver's own text
    std::vector<SocketAddress> addresses;
};

/// Resolves `host` (a name, an IPv4 literal or an IPv6 literal) for a TCP connection to `port`.
/// Blocks for as long as the system's resolver takes.
Lookup lookUp(const std::string& host, std::uint16_t port);

/// True when `text` is an IPv6 address in its textual form (no brackets, no port).
bool isIpv6Literal(const std::string& text);

/// The text for an errno value that the calls here give, without a trailing full stop.
std::string errorText(int error);

/// What a wait should watch the socket for.
struct Interest {
    bool read = false;
    bool write = false;
};

/// What a wait found. `readable`/`writable` say that a receive/send will not wait (it may still
/// fail or find the peer's end); `event` is the index of the first signalled event, -1 for none.
struct Readiness {
    bool readable = false;
    bool writable = false;
    int event = -1;
    int error = 0;  // the wait itself failed
};

/// The most events one wait takes.
constexpr std::size_t kMaxWaitEvents = 4;

/// A non-blocking TCP socket. send() may run on any thread while another waits on the socket;
/// wait() and receive() belong to one thread at a time. Closes itself when destroyed.
class TcpSocket {
  public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;

    /// Connects to `address`, giving up at `deadline` with ETIMEDOUT; 0 once connected. The
    /// connected socket sends small messages at once (no Nagle delay) and has keep-alive on. On
    /// failure the socket is closed again and may connect to another address.
    int connect(const SocketAddress& address, std::chrono::steady_clock::time_point deadline);

    /// Sends what the socket takes now: 0 with `sent` > 0, EAGAIN when it takes nothing now, or
    /// the error. Never waits.
    int send(std::span<const std::uint8_t> bytes, std::size_t& sent);
    /// Takes what has arrived: 0 with `received` > 0, 0 with `received` == 0 at the peer's
    /// orderly end, EAGAIN when nothing has arrived, or the error. Never waits.
    int receive(std::span<std::uint8_t> buffer, std::size_t& received);

    /// Waits until the socket is ready for what `interest` asks, one of `events` (null entries
    /// count for nothing, at most kMaxWaitEvents) is signalled, or timeoutMs passes (-1: no
    /// limit).
    Readiness wait(Interest interest, std::span<const WaitEvent* const> events, int timeoutMs);

    /// Ends the connection both ways. The peer learns of the end after the bytes the socket still
    /// holds unsent, so a peer that reads nothing never does. Safe while another thread waits on
    /// the socket or sends; it only ends that wait through its own events.
    void shutdown();
    /// True while bytes the socket took wait to go out: not sent yet (Linux), or held up by a
    /// peer whose receive window is closed (Windows, which counts no unsent bytes). False
    /// when the OS cannot say. Safe while another thread waits on the socket or sends.
    bool holdsUnsent() const;
    /// Makes the close() to come reset the connection (no time to linger) instead of ending it
    /// in order: the peer learns at once even when it reads nothing, and what the socket still
    /// holds unsent is discarded. Safe while another thread waits on the socket or sends.
    void resetOnClose();
    /// Releases the socket; no other thread may use it any more.
    void close();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Waits until one of `events` (null entries count for nothing, at most kMaxWaitEvents) is
/// signalled or timeoutMs passes (-1: no limit).
void waitForAny(std::span<const WaitEvent* const> events, int timeoutMs);

}  // namespace comm::net
