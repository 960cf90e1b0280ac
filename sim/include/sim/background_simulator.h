// The simulator on a thread of its own, for tests that talk to it over TCP from the outside.
#pragma once

#include <future>
#include <string>
#include <thread>
#include <type_traits>

#include "sim/event_loop.h"
#include "sim/simulator.h"

namespace sim {

class BackgroundSimulator {
  public:
    /// Binds the ports and starts the loop; throws like Simulator if a port cannot be bound.
    explicit BackgroundSimulator(const SimulatorConfig& config = {});
    /// Stops the loop and waits for its thread.
    ~BackgroundSimulator();
    BackgroundSimulator(const BackgroundSimulator&) = delete;
    BackgroundSimulator& operator=(const BackgroundSimulator&) = delete;

    std::uint16_t portA() const { return portA_; }
    std::uint16_t portB() const { return portB_; }
    std::string urlA() const { return urlA_; }
    std::string urlB() const { return urlB_; }
    /// The loopback port's; 0 and empty without one.
    std::uint16_t portLoopback() const { return portLoopback_; }
    std::string urlLoopback() const { return urlLoopback_; }

    /// Runs `action(simulator)` on the loop's thread, waits for it and gives its result; the way
    /// to look at the model (counters, lines) while it runs.
    template <typename Action>
    auto inspect(Action action) -> std::invoke_result_t<Action, Simulator&> {
        using Result = std::invoke_result_t<Action, Simulator&>;
        std::packaged_task<Result()> task([this, &action] { return action(simulator_); });
        auto result = task.get_future();
        loop_.post([&task] { task(); });
        return result.get();
    }

  private:
    EventLoop loop_;
    Simulator simulator_;
    std::uint16_t portA_;
    std::uint16_t portB_;
    std::string urlA_;
    std::string urlB_;
    std::uint16_t portLoopback_;
    std::string urlLoopback_;
    std::thread thread_;
};

}  // namespace sim
