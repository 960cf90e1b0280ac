// The socket calls of the tests' scripted server, all on 127.0.0.1. BSD sockets and Winsock
// differ here only in names, types and flags; one file per OS (posix/, win32/) says them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rfc2217test::loopback {

/// A descriptor on Linux, a SOCKET on Windows.
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

/// A socket listening on 127.0.0.1 at a port the system picks, which goes to `port`; kNoSocket
/// when it cannot listen.
Socket listenOnLoopback(std::uint16_t& port);
/// A port on 127.0.0.1 that was free a moment ago and has no listener.
std::uint16_t unusedPort();
/// Waits up to timeoutMs until `socket` has something to take: a client, bytes or the end.
bool waitReadable(Socket socket, int timeoutMs);
/// Waits up to timeoutMs until the connection of `socket` has been reset, reading nothing. An
/// orderly end from the peer only arrives after the bytes in front of it, and does not count.
bool waitReset(Socket socket, int timeoutMs);
/// Whether a sender on this system can see that bytes wait unsent in its socket (Linux: their
/// count; Windows: the peer's receive window, which SIO_TCP_INFO gives from Windows 10 1703 on
/// and Wine does not). Asked of `socket`, any connected TCP socket.
bool tellsUnsentBytes(Socket socket);
/// The next client of `listener`, or kNoSocket.
Socket accept(Socket listener);
/// Sends, waiting for room; the bytes sent, or -1 (never a signal) once the peer is gone.
long send(Socket socket, const std::uint8_t* data, std::size_t size);
/// Receives what has arrived, waiting for something; 0 at the end, -1 on an error.
long receive(Socket socket, std::uint8_t* buffer, std::size_t size);
void close(Socket socket);
/// Closes so that the peer sees a reset instead of an orderly end.
void abort(Socket socket);

}  // namespace rfc2217test::loopback
