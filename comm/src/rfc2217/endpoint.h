// Where a network serial port lives: "rfc2217://host:port" taken apart, and a TCP connection to
// it that gives up after a bounded time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace comm::rfc2217 {

struct Endpoint {
    std::string host;  // a name, an IPv4 literal or an IPv6 literal without its brackets
    std::uint16_t port = 0;
};

/// Takes "rfc2217://host:port" apart; an IPv6 literal is written in brackets. Gives EINVAL for
/// anything else (other scheme, no host, port missing, 0 or above 65535, trailing text).
int parseEndpoint(const std::string& url, Endpoint& endpoint);

/// Connects to every address the host resolves to in turn until one accepts, within `timeout`
/// in all. On success `fd` is a non-blocking TCP socket without Nagle delay; otherwise the
/// errno of the last attempt (ETIMEDOUT when time ran out; ENXIO when the name does not resolve).
int connectTcp(const Endpoint& endpoint, std::chrono::milliseconds timeout, int& fd);

}  // namespace comm::rfc2217
