// The radio-link simulator program, started as a child process on free loopback ports.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class SimulatorProcess {
  public:
    /// Starts `program` with `arguments` and waits until it has printed its two port URLs.
    SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments);
    /// Ends the simulator (SIGTERM) and waits for it.
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    const std::string& urlA() const { return urlA_; }
    const std::string& urlB() const { return urlB_; }
    pid_t pid() const { return pid_; }
    /// User plus system time the simulator has used so far, from /proc/PID/stat: clock ticks
    /// (10 ms on most systems), so only runs of seconds give useful figures.
    double cpuSeconds() const;

  private:
    pid_t pid_ = -1;
    std::string urlA_;
    std::string urlB_;
};

}  // namespace bench
