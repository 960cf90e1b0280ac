// The metrics endpoint of kl550r-linktest: a listener on a thread of its own that answers
// GET /metrics and nothing else. It owns its sockets; the figures stay with the main thread,
// which renders them when the listener asks (see linktest_field.h). Bounded in every way a peer
// could push it: connections at once, request size, time per request. While no request comes it
// sleeps in poll() without a timeout. Each OS has its own file: metrics_server_posix.cpp,
// metrics_server_win32.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "eval/field_options.h"

namespace linktest {

using MetricsEndpoint = eval::MetricsAddress;

/// Why this system cannot serve metrics; empty where it can. Asked before a test starts, so
/// that --metrics is refused as a usage error rather than ending a run that never began.
std::string metricsUnavailableReason();

class MetricsServer {
  public:
    /// Gives the exposition text; runs on the listener's thread and may block a little. Nothing
    /// means the figures are not available now: the scrape gets 503.
    using Render = std::function<std::optional<std::string>()>;

    static constexpr int kMaxConnections = 8;
    static constexpr std::size_t kMaxRequestBytes = 8192;
    static constexpr std::chrono::seconds kRequestTime{5};

    /// Binds `endpoint` and starts serving. Throws std::runtime_error naming the endpoint and
    /// the OS's reason when it cannot listen there.
    MetricsServer(const MetricsEndpoint& endpoint, Render render);
    /// Stops the listener and waits for its thread; open connections are cut. Never throws.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    /// The port listened on (the one chosen by the system when 0 was asked for).
    std::uint16_t port() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace linktest
