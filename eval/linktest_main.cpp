// kl550r-linktest: the link test without a window, on the port component and a pumped main
// thread, for scripts and CI.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/link_report_writer.h"
#include "eval/link_test_options.h"
#include "eval/serial_port_line.h"
#include "linktest_field.h"
#include "linktest_interrupt.h"

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitPortFailed = 1;
constexpr int kExitUsage = 2;
// A stop request does not end the loop's wait for the port's reports, so the loop looks whether
// one came at least this often while nothing else happens.
constexpr eval::Milliseconds kLongestWait{1000};

void configure(comm::SerialPort& port, const std::string& device) {
    port.setDeviceName(device);
    port.setBaudrate(comm::Baudrate::Br9600);
    port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                           comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
}

eval::Milliseconds waitBefore(const eval::LinkTestEngine& engine) {
    const auto deadline = engine.nextDeadline();
    if (!deadline)
        return kLongestWait;
    const auto left = std::chrono::ceil<eval::Milliseconds>(*deadline - eval::LinkClock::now());
    return std::clamp(left, eval::Milliseconds(0), kLongestWait);
}

// Runs the test until it ends; false if the port failed or its device was lost on the way.
bool runTest(comm::PumpedMainThread& mainThread, comm::SerialPort& port,
             eval::LinkTestEngine& engine, const bool& deviceLost) {
    engine.start();
    while (engine.running()) {
        mainThread.pumpFor(waitBefore(engine));
        engine.poll();
        if (deviceLost || !mainThread.reports().empty() || !port.isPortOpen()) {
            engine.stop();
            return false;
        }
        if (linktest::interruptedBy() != 0)
            engine.stop();
    }
    return true;
}

int run(const eval::LinkTestOptions& options, const eval::FieldOptions& fieldOptions) {
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    configure(port, options.port);
    eval::SerialPortLine line(port);
    eval::LinkTestEngine engine(line, eval::LinkClock::now, options.settings);
    port.onRxChar([&](comm::SerialPort&, std::int32_t) { engine.bytesArrived(); });
    port.onCts([&](comm::SerialPort&) { engine.poll(); });
    port.onRlsd([&](comm::SerialPort&) { engine.poll(); });
    port.onTxEmpty([&](comm::SerialPort&) {
        line.drained();
        engine.poll();
    });
    bool deviceLost = false;
    std::unique_ptr<linktest::LinktestField> field;
    port.onDeviceLost([&](comm::SerialPort&) {
        deviceLost = true;
        if (field)
            field->deviceLost();
    });
    bool portWorked = false;
    try {
        field = std::make_unique<linktest::LinktestField>(fieldOptions, mainThread, engine,
                                                          options.port);
        port.openPort();
        portWorked = runTest(mainThread, port, engine, deviceLost);
        port.closePort();
    } catch (const std::exception& error) {
        engine.stop();
        std::fprintf(stderr, "kl550r-linktest: %s\n", error.what());
    }
    if (field) {
        if (!portWorked)
            field->deviceLost();  // a port that failed counts as lost for the monitoring
        field->ended();
    }
    if (deviceLost)
        std::fprintf(stderr, "kl550r-linktest: the device %s is gone\n", options.port.c_str());
    for (const std::string& text : mainThread.reports())
        std::fprintf(stderr, "kl550r-linktest: %s\n", text.c_str());
    const auto report = engine.report();
    const std::string text = options.json ? eval::reportJson(report) : eval::reportText(report);
    std::fputs(text.c_str(), stdout);
    if (!portWorked)
        return kExitPortFailed;
    // Interrupted, as shells report a program a signal ended.
    const int interruptedBy = linktest::interruptedBy();
    return interruptedBy != 0 ? 128 + interruptedBy : kExitFinished;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    eval::LinkTestOptions options;
    eval::FieldOptions fieldOptions;
    try {
        fieldOptions = eval::takeFieldOptions(arguments);
        options = eval::parseLinkTestOptions(arguments);
        fieldOptions.applyTo(options.settings);
    } catch (const eval::LinkTestOptionError& error) {
        std::fprintf(stderr, "kl550r-linktest: %s\n%s", error.what(),
                     (eval::linkTestUsage("kl550r-linktest") + eval::fieldOptionsUsage()).c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs((eval::linkTestUsage("kl550r-linktest") + eval::fieldOptionsUsage()).c_str(),
                   stdout);
        return kExitFinished;
    }
    if (options.version) {
        std::fputs("kl550r-linktest " KL550R_VERSION "\n", stdout);
        return kExitFinished;
    }
    linktest::watchForInterrupt();
    return run(options, fieldOptions);
}
