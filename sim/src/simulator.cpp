#include "sim/simulator.h"

namespace sim {

Simulator::Simulator(EventLoop& loop, const SimulatorConfig& config)
    : log_(loop, config.log, config.logRoom),
      link_(loop, config.link, log_),
      serverA_(
          std::make_unique<PortServer>(loop, link_.a(), config.bindAddress, config.portA, log_)),
      serverB_(
          std::make_unique<PortServer>(loop, link_.b(), config.bindAddress, config.portB, log_)) {}

void Simulator::endSessions() {
    serverA_->endSession();
    serverB_->endSession();
}

}  // namespace sim
