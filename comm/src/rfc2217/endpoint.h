// Where a network serial port lives: "rfc2217://host:port?key=value&..." taken apart, and a TCP
// connection to it that gives up after a bounded time. Every failure comes with a sentence that
// says what is wrong, for the "Unable to open specified device" message.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tcp_socket.h"

namespace comm::rfc2217 {

/// The longest host name DNS can carry.
constexpr std::size_t kMaxHostLength = 253;
/// The largest bound the name may set for either step of opening, which blocks the caller.
constexpr std::chrono::milliseconds kMaxOpenTimeout{60000};

struct Endpoint {
    std::string host;  // a name, an IPv4 literal or an IPv6 literal without its brackets
    std::uint16_t port = 0;
    /// "connect_timeout=<ms>": how long the TCP connection may take (name lookup excluded).
    std::chrono::milliseconds connectTimeout{5000};
    /// "timeout=<ms>": how long the server may take to agree to COM-PORT-OPTION.
    std::chrono::milliseconds negotiationTimeout{2000};
};

/// Why opening failed: an errno value and a sentence for the user.
struct OpenFailure {
    int error = 0;
    std::string reason;
};

/// True when `name` begins with "rfc2217://" in any mix of cases (schemes are case-insensitive).
bool isRfc2217Name(std::string_view name);

/// Takes "rfc2217://host:port" apart, with an optional query of "timeout=<ms>" and
/// "connect_timeout=<ms>" (1 to 60000, joined by '&'); an IPv6 literal is written in brackets.
/// Anything else fails with EINVAL and a reason.
bool parseEndpoint(std::string_view url, Endpoint& endpoint, OpenFailure& failure);

/// Connects to every address the host resolves to in turn until one accepts, within the
/// endpoint's connect timeout in all. On success `socket` is connected. Errors are errno values
/// on every OS (see tcp_socket.h).
bool connectTcp(const Endpoint& endpoint, net::TcpSocket& socket, OpenFailure& failure);

}  // namespace comm::rfc2217
