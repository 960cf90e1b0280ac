#include "eval/link_test_run.h"

#include <algorithm>

#include "eval/serial_port_line.h"

namespace eval {
namespace {
// A stop request does not end the wait for the port's reports, so the loop looks for one at
// least this often while nothing else happens.
constexpr Milliseconds kLongestWait{200};

Milliseconds waitBefore(const LinkTestEngine& engine) {
    const auto deadline = engine.nextDeadline();
    if (!deadline)
        return kLongestWait;
    const auto left = std::chrono::ceil<Milliseconds>(*deadline - LinkClock::now());
    return std::clamp(left, Milliseconds(0), kLongestWait);
}
}  // namespace

LinkTestReport runLinkTest(comm::SerialPort& port, comm::PumpedMainThread& mainThread,
                           const LinkTestSettings& settings, const StopRequest& stopRequest) {
    SerialPortLine line(port);
    LinkTestEngine engine(line, LinkClock::now, settings);
    bool deviceLost = false;
    line.routeEventsTo(engine);
    port.onDeviceLost([&](comm::SerialPort&) { deviceLost = true; });
    try {
        engine.start();
        while (engine.running()) {
            mainThread.pumpFor(waitBefore(engine));
            engine.poll();
            const auto reports = mainThread.reports();
            if (deviceLost || !reports.empty() || !port.isPortOpen()) {
                engine.abandon(LinkOutcome::DeviceLost,
                               !reports.empty() ? reports.front()
                                                : "the device " + port.deviceName() + " is gone");
            } else if (std::string reason = stopRequest ? stopRequest() : std::string();
                       !reason.empty()) {
                engine.abandon(LinkOutcome::Interrupted, reason);
            }
        }
    } catch (const std::exception& error) {
        engine.abandon(LinkOutcome::DeviceLost, error.what());
    }
    // The handlers refer to this engine; later events must not reach it.
    line.stopRouting();
    port.onDeviceLost([](comm::SerialPort&) {});
    return engine.report();
}

}  // namespace eval
