// The far end of a pseudo-terminal, played by a child process on the master side, so that its
// work never counts in the CPU time of the process under measurement.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

#include "bench_support.h"

namespace bench {

class FarEnd {
  public:
    /// Reads expected.size() bytes and compares them with `expected`.
    static FarEnd sink(PseudoTerminal& pty, std::span<const std::uint8_t> expected);
    /// Writes `data` in blocks of `block` bytes, as fast as the terminal takes them.
    static FarEnd source(PseudoTerminal& pty, std::span<const std::uint8_t> data,
                         std::size_t block);
    /// `count` rounds of: pause for `gap`, note the time, write one byte, wait for ack().
    static FarEnd pinger(PseudoTerminal& pty, std::size_t count, std::chrono::microseconds gap);

    FarEnd(FarEnd&& other) noexcept;
    FarEnd& operator=(FarEnd&&) = delete;
    /// Tells the child to end and waits for it.
    ~FarEnd();

    /// Lets the child begin (the port must be open by then: a master without an open terminal
    /// side reads as hung up).
    void start();
    /// Pinger: the byte of the current round has been handled.
    void ack();
    /// Readable once the child has done its part.
    int doneFd() const { return resultFd_; }
    /// Waits for the child's verdict.
    bool succeeded();
    /// Pinger: when the byte of round `index` was written.
    Clock::time_point sentAt(std::size_t index) const;

  private:
    FarEnd() = default;
    template <typename Body>
    static FarEnd spawn(PseudoTerminal& pty, std::size_t stamps, Body body);

    pid_t pid_ = -1;
    int controlFd_ = -1;  // to the child: start and ack bytes; closed to end it
    int resultFd_ = -1;   // from the child: '1' success, '0' failure
    std::atomic<std::int64_t>* stamps_ = nullptr;  // shared with the child
    std::size_t stampCount_ = 0;
};

}  // namespace bench
