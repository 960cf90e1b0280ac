// Throughput and CPU cost per byte: random payloads through a pseudo-terminal pair, in blocks of
// 4096, 64 and 1 bytes, from the port to the far end (send) and from the far end to the port
// (receive), checked byte for byte. Every candidate runs in the same process, in turn within
// each repetition; the far end is a child process, so the CPU time is the candidate's alone.
#include <QCoreApplication>
#include <iostream>

#include "bench_support.h"
#include "far_end.h"
#include "options.h"

namespace {

using namespace bench;

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
    double switches = 0;
    bool exact = false;
};

Sample sendOnce(const CandidateFactory& make, std::span<const std::uint8_t> data,
                std::size_t block) {
    PseudoTerminal pty;
    FarEnd farEnd = FarEnd::sink(pty, data);
    auto candidate = make();
    candidate->open(pty.path());
    farEnd.start();
    const double cpuBefore = processCpuSeconds();
    const std::uint64_t switchesBefore = processSwitches();
    const auto start = Clock::now();
    candidate->send(data, block, farEnd.doneFd());
    Sample sample;
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.cpuSeconds = processCpuSeconds() - cpuBefore;
    sample.switches = static_cast<double>(processSwitches() - switchesBefore);
    sample.exact = farEnd.succeeded();
    candidate->close();
    return sample;
}

Sample receiveOnce(const CandidateFactory& make, std::span<const std::uint8_t> data,
                   std::size_t block) {
    PseudoTerminal pty;
    FarEnd farEnd = FarEnd::source(pty, data, block);
    auto candidate = make();
    candidate->open(pty.path());
    std::vector<std::uint8_t> buffer(data.size());
    const double cpuBefore = processCpuSeconds();
    const std::uint64_t switchesBefore = processSwitches();
    const auto start = Clock::now();
    farEnd.start();
    candidate->receive(buffer, {});
    Sample sample;
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.cpuSeconds = processCpuSeconds() - cpuBefore;
    sample.switches = static_cast<double>(processSwitches() - switchesBefore);
    sample.exact = std::equal(buffer.begin(), buffer.end(), data.begin());
    candidate->close();
    return sample;
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Options options(argc, argv,
                          {{"bytes", std::to_string(64 << 20)},
                           {"small-bytes", std::to_string(2 << 20)},
                           {"blocks", "4096,64,1"},
                           {"repeat", "3"}});
    const auto candidates = options.candidates();
    const auto bytes = static_cast<std::size_t>(options.number("bytes"));
    const auto smallBytes = static_cast<std::size_t>(options.number("small-bytes"));
    const int repeat = static_cast<int>(options.number("repeat"));
    const auto payload = randomBytes(std::max(bytes, smallBytes), 1);

    std::cout << "Throughput over a pseudo-terminal pair; median of " << repeat
              << " runs; MB = 10^6 bytes; CPU = user + system time of this process;\n"
              << "switches = context switches of all its threads.\n"
              << "Blocks of 1 byte carry " << smallBytes << " bytes, larger blocks " << bytes
              << " bytes.\n\n";
    std::vector<std::vector<std::string>> table = {{"block", "direction", "candidate", "MB/s",
                                                    "CPU ms/MiB", "speed/raw", "CPU/raw",
                                                    "switches/MiB", "exact"}};
    bool allExact = true;
    for (const std::string& blockText : options.list("blocks")) {
        const auto block = static_cast<std::size_t>(std::stoul(blockText));
        const std::span<const std::uint8_t> data(payload.data(), block == 1 ? smallBytes : bytes);
        for (const bool sending : {true, false}) {
            std::vector<std::vector<Sample>> samples(candidates.size());
            for (int round = 0; round < repeat; ++round)
                for (std::size_t i = 0; i < candidates.size(); ++i)
                    samples[i].push_back(sending ? sendOnce(candidates[i].make, data, block)
                                                 : receiveOnce(candidates[i].make, data, block));
            double rawSpeed = 0;
            double rawCpu = 0;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                std::vector<double> speeds;
                std::vector<double> cpus;
                std::vector<double> switches;
                bool exact = true;
                for (const Sample& sample : samples[i]) {
                    speeds.push_back(static_cast<double>(data.size()) / 1e6 / sample.seconds);
                    cpus.push_back(sample.cpuSeconds * 1000 /
                                   (static_cast<double>(data.size()) / (1 << 20)));
                    switches.push_back(sample.switches /
                                       (static_cast<double>(data.size()) / (1 << 20)));
                    exact = exact && sample.exact;
                }
                const double speed = median(speeds);
                const double cpu = median(cpus);
                if (i == 0) {
                    rawSpeed = speed;
                    rawCpu = cpu;
                }
                allExact = allExact && exact;
                table.push_back({blockText, sending ? "send" : "receive",
                                 candidates[i].make()->name(), fixed(speed, 1), fixed(cpu, 2),
                                 fixed(speed / rawSpeed, 2), fixed(cpu / rawCpu, 2),
                                 fixed(median(switches), 0), exact ? "yes" : "NO"});
            }
            printTable(table);
            std::cout << '\n';
            table.resize(1);
        }
    }
    return allExact ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runMain(argc, argv, run);
}
