// Helpers of the reliability suites: amounts scaled for sanitizer builds and a far end that
// plays the master side of a pseudo-terminal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "process_stats.h"
#include "pseudo_terminal.h"
#include "random_bytes.h"

namespace stress {

// Sanitizer builds run 5 to 15 times slower; their transfers move a fraction of the amounts
// through the same paths (the build sets the divisor).
#ifndef KL550R_STRESS_DIVISOR
#define KL550R_STRESS_DIVISOR 1
#endif
inline constexpr std::size_t kDivisor = KL550R_STRESS_DIVISOR;

using testsupport::processCpuSeconds;
using testsupport::PseudoTerminal;
using testsupport::randomBytes;

/// Plays the far end on a master descriptor in a thread of its own: sends `out` as fast as the
/// terminal takes it and collects `expected` bytes. With `expected` 0 it streams: sends `out`
/// over and over and counts what arrives without keeping it. Ends when both directions are
/// done, the terminal hangs up, or stop() is called.
class FarEnd {
  public:
    FarEnd(int master, std::vector<std::uint8_t> out, std::size_t expected);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    /// Ends the thread and waits for it.
    void stop();
    /// After the thread has ended (stop() or a finished transfer).
    const std::vector<std::uint8_t>& received() const { return received_; }
    std::size_t sent() const { return sent_; }
    /// Bytes that arrived so far; readable while the thread runs.
    std::size_t receivedCount() const { return receivedCount_.load(); }
    bool finished() const;
    /// Waits up to `seconds` for the transfer to finish; false if it did not.
    bool waitFinished(double seconds);

  private:
    void run();

    int master_;
    int stopFd_;
    std::vector<std::uint8_t> out_;
    std::size_t expected_;
    std::vector<std::uint8_t> received_;
    std::size_t sent_ = 0;
    std::atomic<std::size_t> receivedCount_{0};
    int doneFd_;  // readable once the thread has ended
    std::thread thread_;
};

}  // namespace stress
