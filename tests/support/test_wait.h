// Waiting for a condition in tests: never a fixed sleep, always a generous deadline.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

/// Polls `done` every millisecond until it holds or `timeout` passes; returns whether it held.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
