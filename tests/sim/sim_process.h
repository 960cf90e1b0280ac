// The simulator program run as a child process, for tests that measure what hostile clients do
// to it: its memory, its CPU time and its descriptors, read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class SimProcess {
  public:
    /// Starts kl550r-sim with `arguments` and waits until it prints its ports; fails the test
    /// if it does not start.
    explicit SimProcess(const std::vector<std::string>& arguments = {});
    /// Ends it with SIGTERM and fails the test unless it then exits cleanly (a sanitizer
    /// report in the child counts as a failure).
    ~SimProcess();
    /// Ends it with SIGTERM as the destructor does and returns what it wrote to its standard
    /// error (the counters it prints at exit).
    std::string stop();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    std::uint16_t portA() const { return portA_; }
    std::uint16_t portB() const { return portB_; }
    /// The loopback port, when started with --loopback.
    std::uint16_t portLoopback() const { return portLoopback_; }

    /// Resident memory in KiB.
    long residentKiB() const;
    /// User plus system CPU time so far, in clock ticks.
    long cpuTicks() const;
    /// Whether it is running or waiting for a core right now, rather than sleeping. On a busy
    /// machine a spinning process gets few ticks but is always runnable.
    bool runnable() const;
    /// The descriptor number its next open would get.
    int lowestFreeDescriptor() const;
    /// Lowers (or raises) the number of descriptors it may hold: new ones get numbers below it.
    bool limitDescriptors(long count);

  private:
    void start(const std::vector<std::string>& arguments);

    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;  // its standard error
    std::uint16_t portA_ = 0;
    std::uint16_t portB_ = 0;
    std::uint16_t portLoopback_ = 0;
};

}  // namespace simtest
