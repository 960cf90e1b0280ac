/*
 * Runs a simulator's event loop on a thread of its own, with its ports and URLs kept as members;
 * port 0 and an empty URL mean there is no loopback.
 */
#include "sim/background_simulator.h"

namespace sim {

BackgroundSimulator::BackgroundSimulator(const SimulatorConfig& config)
    : simulator_(loop_, config),
      portA_(simulator_.portA().port()),
      portB_(simulator_.portB().port()),
      urlA_(simulator_.portA().url()),
      urlB_(simulator_.portB().url()),
      portLoopback_(simulator_.portLoopback() ? simulator_.portLoopback()->port() : 0),
      urlLoopback_(simulator_.portLoopback() ? simulator_.portLoopback()->url() : ""),
      thread_([this] { loop_.run(); }) {}

BackgroundSimulator::~BackgroundSimulator() {
    // Stopping is posted to the loop's thread, so the join waits for it.
    loop_.stop();
    thread_.join();
}

}  // namespace sim
