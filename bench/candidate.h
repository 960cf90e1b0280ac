// One way of driving a serial port, measured side by side with the others: our component, the
// plain system calls it is held against, and other libraries used through their public API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"

namespace bench {

class Candidate {
  public:
    /// Runs in the receiving handler after each read: `total` bytes are in so far, and the
    /// handler was entered at `entered`.
    using Arrival = std::function<void(std::size_t total, Clock::time_point entered)>;

    virtual ~Candidate() = default;
    virtual std::string name() const = 0;

    /// Opens the device; throws on failure.
    virtual void open(const std::string& path) = 0;
    virtual void close() = 0;

    /// Hands `data` over in blocks of `block` bytes, one call per block, and returns once
    /// `doneFd` is readable (the far end has every byte).
    virtual void send(std::span<const std::uint8_t> data, std::size_t block, int doneFd) = 0;
    /// Reads into `buffer` until it is full, in the implementation's own event handler.
    virtual void receive(std::span<std::uint8_t> buffer, const Arrival& arrival) = 0;
    /// Keeps the port open with a reception pending and does nothing else for `seconds`.
    virtual void idle(double seconds) = 0;
};

using CandidateFactory = std::function<std::unique_ptr<Candidate>()>;

struct NamedFactory {
    std::string name;
    CandidateFactory make;
};

/// Every candidate this build has, the plain system calls first.
std::vector<NamedFactory> allCandidates();

std::unique_ptr<Candidate> makeRawCandidate();
std::unique_ptr<Candidate> makeCommCandidate();
std::unique_ptr<Candidate> makeCommQtCandidate();
std::unique_ptr<Candidate> makeQtSerialCandidate();
std::unique_ptr<Candidate> makeAsioCandidate();

}  // namespace bench
