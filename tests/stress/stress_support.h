// Helpers of the reliability suites: amounts scaled for sanitizer builds, random payloads, a
// pseudo-terminal whose master side the test plays, and the process's CPU time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace stress {

// Sanitizer builds run 5 to 15 times slower; their transfers move a fraction of the amounts
// through the same paths (the build sets the divisor).
#ifndef KL550R_STRESS_DIVISOR
#define KL550R_STRESS_DIVISOR 1
#endif
inline constexpr std::size_t kDivisor = KL550R_STRESS_DIVISOR;

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed);

/// User plus system CPU time of the whole process so far, in seconds.
double processCpuSeconds();

/// A pseudo-terminal pair. The port opens path() (and makes that side raw); the test is the far
/// end on master(), which is non-blocking. Nothing may be sent from the master before the port
/// is open: the terminal side would echo and translate it.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& path() const { return path_; }
    /// Closes the master: the terminal side hangs up, as a device that was pulled out.
    void closeMaster();

  private:
    int master_ = -1;
    std::string path_;
};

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
