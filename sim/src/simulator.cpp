/*
 * Wires up a simulated radio link: one log, two linked modems with a port server each and, if a
 * delay is configured, a loopback device with its own server.
 */
#include "sim/simulator.h"

namespace sim {

Simulator::Simulator(EventLoop& loop, const SimulatorConfig& config)
    : log_(loop, config.log, config.logRoom),
      link_(loop, config.link, log_),
      serverA_(
          std::make_unique<PortServer>(loop, link_.a(), config.bindAddress, config.portA, log_)),
      serverB_(
          std::make_unique<PortServer>(loop, link_.b(), config.bindAddress, config.portB, log_)) {
    // Tests whether a delay is set, not its size: a delay of zero still gets a loopback.
    if (!config.loopbackDelay)
        return;
    const ModemConfig& modem = config.link.modem;
    loopback_ = std::make_unique<LoopbackDevice>(
        kLoopbackName, loop,
        LoopbackConfig{*config.loopbackDelay, modem.lineFormat, modem.pacedSerialSide}, log_);
    serverLoopback_ = std::make_unique<PortServer>(loop, *loopback_, config.bindAddress,
                                                   config.portLoopback, log_);
}

void Simulator::endSessions() {
    serverA_->endSession();
    serverB_->endSession();
    // Null when no loopback delay was configured.
    if (serverLoopback_)
        serverLoopback_->endSession();
}

}  // namespace sim
