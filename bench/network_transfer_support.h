// What both RFC 2217 transfers share: the simulator's settings and the measurement of one run.
#pragma once

#include <string>
#include <vector>

#include "bench_support.h"
#include "network_transfer.h"
#include "simulator_process.h"

namespace bench {

/// The radio and the modems' serial lines add nothing: bytes take no time on the air or on the
/// line and CTS follows RTS at once, so what is measured is the two clients, the simulator and
/// loopback TCP.
inline std::vector<std::string> unlimitedLinkArguments() {
    return {"--air-rate", "unlimited", "--serial-rate", "unlimited", "--keying-delay", "0"};
}

/// Notes the time, this process's CPU time and switches and the simulator's CPU time when it is
/// made; stop() gives the differences.
class TransferClock {
  public:
    explicit TransferClock(const SimulatorProcess& simulator)
        : simulator_(simulator),
          cpuBefore_(processCpuSeconds()),
          switchesBefore_(processSwitches()),
          simulatorCpuBefore_(simulator.cpuSeconds()),
          start_(Clock::now()) {}

    NetworkSample stop(bool exact) const {
        NetworkSample sample;
        sample.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        sample.cpuSeconds = processCpuSeconds() - cpuBefore_;
        sample.switches = static_cast<double>(processSwitches() - switchesBefore_);
        sample.simulatorCpuSeconds = simulator_.cpuSeconds() - simulatorCpuBefore_;
        sample.exact = exact;
        return sample;
    }

  private:
    const SimulatorProcess& simulator_;
    double cpuBefore_;
    std::uint64_t switchesBefore_;
    double simulatorCpuBefore_;
    Clock::time_point start_;
};

}  // namespace bench
