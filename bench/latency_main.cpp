// Event latency: the time from the far end writing one byte to the candidate's receive handler
// running (for our component: onRxChar on the main thread). The far end is a child process that
// notes the time, writes a byte, waits until the handler has seen it and pauses before the next.
// With --sim, also the RTS -> CTS round trip through the simulator over RFC 2217 (setRtsLine to
// onCts), beside a plain TCP round trip on loopback as its floor.
#include <QCoreApplication>
#include <algorithm>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "cts_round_trip.h"
#include "far_end.h"
#include "options.h"

namespace {

using namespace bench;

constexpr std::size_t kRounds = 10;

std::vector<double> measureRxLatency(const CandidateFactory& make, std::size_t events,
                                     std::chrono::microseconds gap) {
    PseudoTerminal pty;
    FarEnd farEnd = FarEnd::pinger(pty, events, gap);
    auto candidate = make();
    candidate->open(pty.path());
    std::vector<std::uint8_t> buffer(events);
    std::vector<double> micros;
    micros.reserve(events);
    std::size_t seen = 0;
    farEnd.start();
    candidate->receive(buffer, [&](std::size_t total, Clock::time_point entered) {
        if (total == seen)
            return;
        micros.push_back(
            std::chrono::duration<double, std::micro>(entered - farEnd.sentAt(seen)).count());
        seen = total;
        farEnd.ack();
    });
    candidate->close();
    if (!farEnd.succeeded() || seen != events)
        throw std::runtime_error(candidate->name() + ": the far end did not finish");
    return micros;
}

void writeSamples(const std::string& directory, const std::string& key,
                  const std::vector<double>& micros) {
    if (directory.empty())
        return;
    std::ofstream out(directory + "/latency-" + key + ".txt");
    for (double value : micros)
        out << value << '\n';
}

// The reference's median and 99th percentile, to which each row is set in proportion.
struct Reference {
    double p50 = 0;
    double p99 = 0;
};

std::vector<std::string> row(const std::string& name, std::vector<double> micros,
                             const Reference& reference) {
    std::sort(micros.begin(), micros.end());
    const double p50 = percentile(micros, 0.5);
    const double p99 = percentile(micros, 0.99);
    const auto ratio = [](double value, double to) {
        return to > 0 ? fixed(value / to, 2) : "1.00";
    };
    return {name,
            fixed(p50, 1),
            fixed(percentile(micros, 0.9), 1),
            fixed(p99, 1),
            fixed(percentile(micros, 0.999), 1),
            fixed(micros.back(), 1),
            ratio(p50, reference.p50),
            ratio(p99, reference.p99)};
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Options options(argc, argv,
                          {{"events", "10000"}, {"gap-us", "100"}, {"samples", ""}, {"sim", ""}});
    const auto events = static_cast<std::size_t>(options.number("events"));
    const std::chrono::microseconds gap(static_cast<int>(options.number("gap-us")));
    const std::string samples = options.text("samples");

    std::cout << "Latency from the far end's write of one byte to the receive handler, over a "
                 "pseudo-terminal pair;\n"
              << events << " events each, in " << kRounds << " rounds taken in turn, "
              << gap.count() << " us pause between events; microseconds.\n\n";
    std::vector<std::vector<std::string>> table = {
        {"candidate", "p50", "p90", "p99", "p99.9", "max", "p50/raw", "p99/raw"}};
    // The candidates take turns in rounds, so that a burst of other work on the machine falls
    // on all of them alike.
    const auto candidates = options.candidates();
    std::vector<std::vector<double>> micros(candidates.size());
    for (std::size_t round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto part = measureRxLatency(candidates[i].make, events / kRounds, gap);
            micros[i].insert(micros[i].end(), part.begin(), part.end());
        }
    Reference raw;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        writeSamples(samples, candidates[i].name, micros[i]);
        table.push_back(row(candidates[i].make()->name(), micros[i], raw));
        if (i == 0) {
            std::vector<double> sorted = micros[i];
            std::sort(sorted.begin(), sorted.end());
            raw = {percentile(sorted, 0.5), percentile(sorted, 0.99)};
        }
    }
    printTable(table);

    if (const std::string sim = options.text("sim"); !sim.empty()) {
        std::cout
            << "\nRTS -> CTS round trip through the simulator (keying delay 0) over RFC 2217: "
               "setRtsLine to onCts on the main thread;\n"
            << "the floor is a one-byte echo over a TCP connection on loopback. "
               "Microseconds.\n\n";
        std::vector<double> floor;
        std::vector<double> cts;
        for (std::size_t round = 0; round < kRounds; ++round) {
            const auto floorPart = tcpEchoRoundTrips(events / kRounds);
            const auto ctsPart = ctsRoundTrips(sim, events / kRounds);
            floor.insert(floor.end(), floorPart.begin(), floorPart.end());
            cts.insert(cts.end(), ctsPart.begin(), ctsPart.end());
        }
        writeSamples(samples, "tcp-echo", floor);
        writeSamples(samples, "rts-cts", cts);
        std::vector<double> sortedFloor = floor;
        std::sort(sortedFloor.begin(), sortedFloor.end());
        printTable({{"path", "p50", "p90", "p99", "p99.9", "max", "p50/floor", "p99/floor"},
                    row("TCP echo on loopback", floor, {}),
                    row("kl550r comm RTS -> onCts", cts,
                        {percentile(sortedFloor, 0.5), percentile(sortedFloor, 0.99)})});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runMain(argc, argv, run);
}
