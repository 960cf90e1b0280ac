// The whole simulator on one event loop: the radio link with its two modems and an RFC 2217
// port for each modem, and optionally a port with a loopback plug.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "sim/event_log.h"
#include "sim/event_loop.h"
#include "sim/loopback_device.h"
#include "sim/port_server.h"
#include "sim/radio_link.h"

namespace sim {

struct SimulatorConfig {
    LinkConfig link;
    std::string bindAddress = "127.0.0.1";
    std::uint16_t portA = 0;  // 0: a free port
    std::uint16_t portB = 0;
    /// A loopback port besides the modems' (its line format and pace are the modems').
    std::optional<Duration> loopbackDelay;
    std::uint16_t portLoopback = 0;
    std::ostream* log = nullptr;
    std::uint64_t logRoom = EventLog::kFileLimit;  // bytes the log may still add to `log`
};

class Simulator {
  public:
    /// Binds both ports; throws std::system_error if one cannot be bound.
    Simulator(EventLoop& loop, const SimulatorConfig& config);

    /// Disconnects the clients of every port, so that what their leaving does is logged and
    /// counted before the counters are read.
    void endSessions();

    RadioLink& link() { return link_; }
    const EventLog& log() const { return log_; }
    const PortServer& portA() const { return *serverA_; }
    const PortServer& portB() const { return *serverB_; }
    /// The loopback plug and its port; null without one.
    const LoopbackDevice* loopback() const { return loopback_.get(); }
    const PortServer* portLoopback() const { return serverLoopback_.get(); }
    /// The loopback port's letter in the log and in the start-up line `COM-L: <url>`.
    static constexpr char kLoopbackName = 'L';

  private:
    EventLog log_;
    RadioLink link_;
    std::unique_ptr<LoopbackDevice> loopback_;
    std::unique_ptr<PortServer> serverA_;
    std::unique_ptr<PortServer> serverB_;
    std::unique_ptr<PortServer> serverLoopback_;
};

}  // namespace sim
