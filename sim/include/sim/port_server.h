// The TCP listener of one simulated modem's port. It serves one client at a time; a client that
// connects while the port is taken gets a one-line explanation and is disconnected.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sim/event_log.h"
#include "sim/event_loop.h"
#include "sim/port_session.h"
#include "sim/serial_device.h"

namespace sim {

class PortServer {
  public:
    /// How long a refused client may take to read the explanation before it is cut off.
    static constexpr auto kRefusalLinger = std::chrono::seconds(2);
    /// A client that vanished without closing its connection (switched off, or its network
    /// gone) would hold the port for ever. TCP keepalive probes start after this much silence,
    /// follow at the interval and end the connection when this many go unanswered ...
    static constexpr auto kKeepaliveIdle = std::chrono::seconds(10);
    static constexpr auto kKeepaliveInterval = std::chrono::seconds(5);
    static constexpr int kKeepaliveProbes = 3;
    /// ... and bytes sent to it that stay unacknowledged this long end it as well (keepalive
    /// probes wait while sent data is outstanding). Either way the port is free within 30 s.
    static constexpr auto kUnacknowledgedLimit = std::chrono::seconds(20);
    /// How long the listener rests when even the spare descriptor cannot take a client.
    static constexpr auto kAcceptPause = std::chrono::milliseconds(100);

    /// Listens on `bindAddress` (a numeric IPv4 or IPv6 address) and `port` (0: a free one).
    /// Throws std::system_error if the address cannot be bound.
    PortServer(EventLoop& loop, SerialDevice& device, const std::string& bindAddress,
               std::uint16_t port, EventLog& log);
    ~PortServer();
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;

    std::uint16_t port() const { return port_; }
    /// "rfc2217://host:port", ready for a client.
    std::string url() const;
    /// Disconnects the client, if one is connected.
    void endSession();

  private:
    struct Refused {
        int fd;
        TimerId lingerTimer;
    };

    void onAcceptable();
    /// Out of descriptors: accepts the waiting client on the spare descriptor and closes it, so
    /// that it does not keep the listener readable and the loop spinning.
    void shedClient();
    void pauseListening();
    void refuse(int fd, const std::string& peerName);
    void dropRefused(std::list<Refused>::iterator refused);
    void onSessionClosed();

    EventLoop& loop_;
    SerialDevice& device_;
    EventLog& log_;
    std::string host_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    // Held open only to be given up for a moment when the process runs out of descriptors.
    int spareFd_ = -1;
    TimerId resumeListening_ = 0;
    std::unique_ptr<PortSession> session_;
    // Sessions that have ended, destroyed on the loop's next turn rather than inside their own
    // callbacks.
    std::vector<std::unique_ptr<PortSession>> ended_;
    TimerId reaper_ = 0;
    std::list<Refused> refused_;
};

}  // namespace sim
