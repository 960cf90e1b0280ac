// Idle cost: a port open with a reception pending and nothing happening, for --seconds. For
// every thread of the process, the context switches (each one a wake-up) and the CPU time in
// that window, from /proc/self/task. The main thread's own count includes going to sleep and
// waking at the end of the window. With --sim, also our component on an RFC 2217 port of the
// simulator.
#include <QCoreApplication>
#include <iostream>
#include <memory>

#include "bench_support.h"
#include "options.h"
#include "simulator_process.h"

namespace {

using namespace bench;

struct IdleCost {
    std::string candidate;
    std::uint64_t mainSwitches = 0;
    std::uint64_t otherSwitches = 0;
    double cpuMs = 0;
    std::vector<std::vector<std::string>> threads;
};

IdleCost measure(Candidate& candidate, const std::string& device, double seconds) {
    candidate.open(device);
    // Whatever opening set in motion (threads starting, a protocol handshake) ends first.
    candidate.idle(0.5);
    const auto before = threadCounters();
    candidate.idle(seconds);
    const auto after = threadCounters();
    candidate.close();

    IdleCost cost;
    for (const auto& [tid, now] : after) {
        ThreadCounters start;
        if (auto found = before.find(tid); found != before.end())
            start = found->second;
        const std::uint64_t voluntary = now.voluntarySwitches - start.voluntarySwitches;
        const std::uint64_t involuntary = now.involuntarySwitches - start.involuntarySwitches;
        const double cpuMs = static_cast<double>(now.cpuNanoseconds - start.cpuNanoseconds) / 1e6;
        const bool isMain = tid == mainThreadId();
        (isMain ? cost.mainSwitches : cost.otherSwitches) += voluntary + involuntary;
        cost.cpuMs += cpuMs;
        cost.threads.push_back({isMain ? now.name + " (main)" : now.name, std::to_string(voluntary),
                                std::to_string(involuntary), fixed(cpuMs, 3)});
    }
    return cost;
}

void print(const std::string& title, const IdleCost& cost) {
    std::cout << title << '\n';
    std::vector<std::vector<std::string>> table = {
        {"  thread", "voluntary", "involuntary", "CPU ms"}};
    for (auto row : cost.threads) {
        row[0] = "  " + row[0];
        table.push_back(row);
    }
    printTable(table);
    std::cout << '\n';
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Options options(argc, argv, {{"seconds", "10"}, {"sim", ""}});
    const double seconds = options.number("seconds");
    std::cout << "Idle cost: the port open for " << seconds
              << " s with a reception pending and nothing happening.\n"
                 "Context switches and CPU time per thread of this process, from /proc.\n\n";

    std::vector<IdleCost> costs;
    for (const NamedFactory& factory : options.candidates()) {
        PseudoTerminal pty;
        auto candidate = factory.make();
        IdleCost cost = measure(*candidate, pty.path(), seconds);
        cost.candidate = candidate->name() + ", pty";
        print(cost.candidate, cost);
        costs.push_back(cost);
    }
    if (const std::string sim = options.text("sim"); !sim.empty()) {
        SimulatorProcess simulator(sim, {});
        auto candidate = makeCommCandidate();
        IdleCost cost = measure(*candidate, simulator.urlA(), seconds);
        cost.candidate = candidate->name() + ", RFC 2217 (simulator)";
        print(cost.candidate, cost);
        costs.push_back(cost);
    }

    std::vector<std::vector<std::string>> summary = {
        {"candidate", "wake-ups, other threads", "wake-ups, main thread", "CPU ms, all threads"}};
    for (const IdleCost& cost : costs)
        summary.push_back({cost.candidate, std::to_string(cost.otherSwitches),
                           std::to_string(cost.mainSwitches), fixed(cost.cpuMs, 3)});
    printTable(summary);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runMain(argc, argv, run);
}
