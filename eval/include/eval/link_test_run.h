// One link test on an open comm::SerialPort, from start to end, on the calling thread: the
// loop kl550r-linktest runs, for the modes that run several tests on one port (a sweep, an
// echo that answers test after test).
#pragma once

#include <functional>
#include <string>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/link_test_engine.h"

namespace eval {

/// Returns a reason (non-empty) when the user asked to stop.
using StopRequest = std::function<std::string()>;

/// Runs a test with `settings` until it ends; a lost device or a port failure ends it as
/// device_lost, a stop request as interrupted. Installs its own handlers on the port's RxChar,
/// CTS, RLSD, TxEmpty and device-lost events. Throws nothing.
LinkTestReport runLinkTest(comm::SerialPort& port, comm::PumpedMainThread& mainThread,
                           const LinkTestSettings& settings, const StopRequest& stopRequest);

}  // namespace eval
