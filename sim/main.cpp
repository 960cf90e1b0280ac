// kl550r-sim: two simulated KL-550-R radio modems served as RFC 2217 ports.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/event_loop.h"
#include "sim/options.h"
#include "sim/simulator.h"

namespace {

// Ctrl-C and SIGTERM arrive as readable data on a signalfd, so the loop ends between two events.
int blockTerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A signalfd delivers signals that are blocked. Left unblocked, SIGINT or SIGTERM would take
    // its default action and end the process before the code after the loop could run.
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return -1;
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Every counter, in the log's words, so that a script can set them against the log's lines.
void printCounters(const sim::Modem& modem, const sim::EventLog& log) {
    std::fprintf(stderr, "kl550r-sim: modem %c: %s; log lines held back for flooding: %llu\n",
                 modem.name(), sim::describeCounters(modem.counters()).c_str(),
                 static_cast<unsigned long long>(log.linesHeldBack(modem.name())));
}

// The log is appended to; what the file holds already counts against its size limit.
std::uint64_t logRoom(const std::string& path) {
    // With the error_code overload a failure is reported here instead of thrown, and a size that
    // can't be read leaves the whole limit as room.
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return sim::EventLog::kFileLimit;
    // The sizes are unsigned, so a file already past the limit must give 0 here; the subtraction
    // would wrap around to a huge room.
    return size < sim::EventLog::kFileLimit ? sim::EventLog::kFileLimit - size : 0;
}

int run(sim::Options options) {
    std::ofstream logFile;
    if (!options.logPath.empty()) {
        // Opening comes before logRoom, as append mode creates a missing file and keeps an
        // existing one, whose size is then measured.
        logFile.open(options.logPath, std::ios::out | std::ios::app);
        if (!logFile) {
            std::fprintf(stderr, "kl550r-sim: cannot write the log file %s\n",
                         options.logPath.c_str());
            return 1;
        }
        // The configuration keeps a pointer to this local stream. logFile is declared before the
        // simulator and so is destroyed after it, which lets the log write its last lines while
        // the simulator is torn down.
        options.config.log = &logFile;
        options.config.logRoom = logRoom(options.logPath);
        if (options.config.logRoom == 0) {
            std::fprintf(stderr, "kl550r-sim: the log file %s is full; nothing is logged\n",
                         options.logPath.c_str());
        }
    }
    const int signalFd = blockTerminationSignals();
    if (signalFd < 0) {
        std::perror("kl550r-sim: signalfd");
        return 1;
    }
    sim::EventLoop loop;
    sim::Simulator simulator(loop, options.config);
    // The handler leaves the signal unread in the descriptor, which is enough because the loop
    // ends and the descriptor is closed below.
    loop.watch(signalFd, EPOLLIN, [&loop](std::uint32_t) { loop.stop(); });

    std::printf("COM-A: %s\nCOM-B: %s\n", simulator.portA().url().c_str(),
                simulator.portB().url().c_str());
    if (const sim::PortServer* loopback = simulator.portLoopback())
        std::printf("COM-%c: %s\n", sim::Simulator::kLoopbackName, loopback->url().c_str());
    // Into a pipe stdout is fully buffered, so without the flush a script waiting for the port
    // URLs would see nothing while the loop runs.
    std::fflush(stdout);
    std::fprintf(stderr, "kl550r-sim: running; Ctrl-C ends it\n");

    loop.run();
    loop.unwatch(signalFd);
    close(signalFd);
    // Sessions end before the counters are printed, because a detach can still change them:
    // LoopbackDevice::detach counts its waiting bytes as lost.
    simulator.endSessions();
    printCounters(simulator.link().a(), simulator.log());
    printCounters(simulator.link().b(), simulator.log());
    if (const sim::LoopbackDevice* loopback = simulator.loopback()) {
        std::fprintf(
            stderr, "kl550r-sim: loopback %c: %s; log lines held back for flooding: %llu\n",
            loopback->name(), sim::describeCounters(loopback->counters()).c_str(),
            static_cast<unsigned long long>(simulator.log().linesHeldBack(loopback->name())));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view program = "kl550r-sim";
    // Skips the program name. With argc 0 both ends are argv, which gives an empty list and not a
    // reversed range.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    sim::Options options;
    try {
        options = sim::parseOptions(arguments);
    } catch (const sim::OptionError& error) {
        std::fprintf(stderr, "kl550r-sim: %s\n\n%s", error.what(), sim::usage(program).c_str());
        // Status 2 means a wrong command line, 1 a failure while starting or running.
        return 2;
    }
    if (options.help) {
        std::fputs(sim::usage(program).c_str(), stdout);
        return 0;
    }
    try {
        return run(std::move(options));
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "kl550r-sim: %s\n", error.what());
        return 1;
    }
}
