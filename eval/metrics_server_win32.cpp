// The metrics endpoint on Windows: not built yet; --metrics says so instead of failing silently.
#include <stdexcept>

#include "metrics_server.h"

namespace linktest {

std::string metricsUnavailableReason() {
    return "--metrics is not available on Windows yet";
}

struct MetricsServer::Impl {};

MetricsServer::MetricsServer(const MetricsEndpoint&, Render) {
    throw std::runtime_error(metricsUnavailableReason());
}

MetricsServer::~MetricsServer() = default;

std::uint16_t MetricsServer::port() const {
    return 0;
}

}  // namespace linktest
