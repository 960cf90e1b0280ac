// kl550r-linktest: the link test without a window, on the port component and a pumped main
// thread, for scripts and CI.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "comm/comm_error.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/floor_calibration_store.h"
#include "eval/floor_report_fields.h"
#include "eval/link_report_writer.h"
#include "eval/link_test_options.h"
#include "eval/serial_port_line.h"
#include "linktest_archive.h"
#include "linktest_field.h"
#include "linktest_interrupt.h"
#include "linktest_modes_main.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitPortFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNothingMeasured = 3;
constexpr int kExitEndFrameMissing = 4;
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

std::string signalName(int number) {
    if (number == SIGINT)
        return "SIGINT";
    if (number == SIGTERM)
        return "SIGTERM";
    return "signal " + std::to_string(number);
}

// What the port's handlers learned: the loss of the device, and the first error a handler
// raised (the port reports those to the main thread instead of passing them on).
struct PortTrouble {
    bool deviceLost = false;
    std::string reason(const comm::PumpedMainThread& mainThread, const std::string& device) const {
        const auto reports = mainThread.reports();
        if (!reports.empty())
            return reports.front();
        return deviceLost ? "the device " + device + " is gone" : "the port closed";
    }
};

// Runs the test until it ends. A device that goes away, a port call that fails, a handler that
// raises: the test is abandoned as "device lost", with the reason. Throws nothing.
void runTest(comm::PumpedMainThread& mainThread, comm::SerialPort& port,
             eval::LinkTestEngine& engine, const PortTrouble& trouble, const std::string& device) {
    try {
        engine.start();
        while (engine.running()) {
            mainThread.pumpFor(waitBefore(engine));
            engine.poll();
            if (trouble.deviceLost || !mainThread.reports().empty() || !port.isPortOpen()) {
                engine.abandon(eval::LinkOutcome::DeviceLost, trouble.reason(mainThread, device));
            } else if (const int number = linktest::interruptedBy(); number != 0) {
                engine.abandon(eval::LinkOutcome::Interrupted,
                               "interrupted by " + signalName(number));
            }
        }
    } catch (const std::exception& error) {
        engine.abandon(eval::LinkOutcome::DeviceLost, error.what());
    }
}

// Closing a port whose device is gone may fail; the test is over either way.
void closeQuietly(comm::SerialPort& port) noexcept {
    try {
        port.closePort();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kl550r-linktest: %s\n", error.what());
    }
}

int exitStatus(const eval::LinkTestReport& report) {
    switch (report.outcome.value_or(eval::LinkOutcome::DeviceLost)) {
        case eval::LinkOutcome::Completed:
            return kExitCompleted;
        case eval::LinkOutcome::Interrupted:
            // As shells report a program a signal ended.
            return 128 + linktest::interruptedBy();
        case eval::LinkOutcome::NothingReceived:
        case eval::LinkOutcome::NoCts:
            return kExitNothingMeasured;
        case eval::LinkOutcome::EndFrameMissing:
            return kExitEndFrameMissing;
        case eval::LinkOutcome::DeviceLost:
        case eval::LinkOutcome::PortFailed:
            break;
    }
    return kExitPortFailed;
}

int run(const eval::LinkTestOptions& options, const eval::FieldOptions& fieldOptions,
        const eval::ModeOptions& modes, const archive::ArchiveCommand& archiveCommand) {
    const auto startedAt = std::chrono::system_clock::now();
    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    configure(port, options.port);
    eval::SerialPortLine line(port);
    eval::LinkTestEngine engine(line, eval::LinkClock::now, options.settings);
    line.routeEventsTo(engine);
    PortTrouble trouble;
    std::unique_ptr<linktest::LinktestField> field;
    port.onDeviceLost([&](comm::SerialPort&) {
        trouble.deviceLost = true;
        if (field)
            field->deviceLost();
    });
    try {
        field = std::make_unique<linktest::LinktestField>(fieldOptions, mainThread, engine,
                                                          options.port);
        port.openPort();
    } catch (const std::exception& error) {
        engine.abandon(eval::LinkOutcome::PortFailed, error.what());
    }
    if (port.isPortOpen()) {
        runTest(mainThread, port, engine, trouble, options.port);
        closeQuietly(port);
    }
    if (field) {
        const auto outcome = engine.report().outcome;
        if (outcome == eval::LinkOutcome::DeviceLost || outcome == eval::LinkOutcome::PortFailed)
            field->deviceLost();  // a port that failed counts as lost for the monitoring
        field->ended();
    }
    const auto report = engine.report();
    if (!report.reason.empty() && report.outcome != eval::LinkOutcome::Completed)
        std::fprintf(stderr, "kl550r-linktest: %s: %s\n",
                     std::string(eval::outcomeKey(*report.outcome)).c_str(), report.reason.c_str());
    // The floor kept for this port: taken off in the JSON report, and stored with the run.
    const auto floor = linktest::storedFloor(modes, options.port, true);
    const std::string text = options.json
                                 ? eval::withFloorFields(eval::reportJson(report), report, floor)
                                 : eval::reportText(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    linktest::archiveRun(
        archiveCommand, options, engine, startedAt, field ? field->range() : std::nullopt,
        floor && floor->lineMs ? std::optional(floor->lineMs->median) : std::nullopt);
    return exitStatus(report);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const std::string usage = eval::linkTestUsage("kl550r-linktest") + eval::modeUsage() +
                              eval::fieldOptionsUsage() + archive::archiveUsage();
    eval::LinkTestOptions options;
    eval::FieldOptions fieldOptions;
    eval::ModeOptions modes;
    archive::ArchiveCommand archiveCommand;
    try {
        archiveCommand = archive::takeArchiveArguments(arguments);
        if (archiveCommand.action != archive::ArchiveCommand::Action::None)
            return linktest::runArchiveQuery(archiveCommand);
        fieldOptions = eval::takeFieldOptions(arguments);
        std::vector<std::string_view> rest;
        modes = eval::takeModeOptions(arguments, rest);
        options = eval::parseLinkTestOptions(rest);
        fieldOptions.applyTo(options.settings);
        linktest::refuseUnavailableFieldOptions(fieldOptions);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "kl550r-linktest: %s\n%s", error.what(), usage.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usage.c_str(), stdout);
        return kExitCompleted;
    }
    if (options.version) {
        std::fputs("kl550r-linktest " KL550R_VERSION "\n", stdout);
        return kExitCompleted;
    }
    linktest::watchForInterrupt();
    if (modes.mode != eval::LinkTestMode::Test || modes.repeat)
        return linktest::runMode(modes, options, archiveCommand);
    return run(options, fieldOptions, modes, archiveCommand);
}
