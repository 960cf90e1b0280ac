// Throughput and CPU cost per byte: random payloads through a pseudo-terminal pair, in blocks of
// 4096, 64 and 1 bytes, from the port to the far end (send) and from the far end to the port
// (receive), checked byte for byte (--blocks and --directions pick them). Every candidate runs in
// the same process, in turn within each repetition; the far end is a child process, so the CPU time
// is the candidate's alone. With --sim, the same transfer over RFC 2217 from port A to port B of
// the radio-link simulator at unlimited air rate, our component beside a plain socket loop; there
// both ends are in this process. --write-priority sets our transmit worker's priority (the
// port's default, highest, otherwise).
#include <QCoreApplication>
#include <algorithm>
#include <iostream>

#include "bench_support.h"
#include "comm_candidate.h"
#include "far_end.h"
#include "network_transfer.h"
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

// Medians over the repetitions of one candidate, per MiB where it is a cost.
struct Figures {
    double speed = 0;  // MB/s
    double cpu = 0;    // ms per MiB
    double switches = 0;
    bool exact = true;
};

template <typename SampleType>
Figures summarise(const std::vector<SampleType>& samples, std::size_t bytes) {
    const double mebibytes = static_cast<double>(bytes) / (1 << 20);
    std::vector<double> speeds;
    std::vector<double> cpus;
    std::vector<double> switches;
    Figures figures;
    for (const SampleType& sample : samples) {
        speeds.push_back(static_cast<double>(bytes) / 1e6 / sample.seconds);
        cpus.push_back(sample.cpuSeconds * 1000 / mebibytes);
        switches.push_back(sample.switches / mebibytes);
        figures.exact = figures.exact && sample.exact;
    }
    figures.speed = median(speeds);
    figures.cpu = median(cpus);
    figures.switches = median(switches);
    return figures;
}

/// The columns every throughput row has, the ratios taken against `raw`.
std::vector<std::string> figureCells(const Figures& figures, const Figures& raw,
                                     int speedDecimals = 1) {
    return {fixed(figures.speed, speedDecimals), fixed(figures.cpu, 2),
            fixed(figures.speed / raw.speed, 2), fixed(figures.cpu / raw.cpu, 2),
            fixed(figures.switches, 0)};
}

bool wanted(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// One table per block size and direction; false when a transfer was not exact.
bool ptySection(const Options& options, std::span<const std::uint8_t> payload) {
    const auto candidates = options.candidates();
    const auto bytes = static_cast<std::size_t>(options.number("bytes"));
    const auto smallBytes = static_cast<std::size_t>(options.number("small-bytes"));
    const int repeat = static_cast<int>(options.number("repeat"));
    std::cout << "Throughput over a pseudo-terminal pair; median of " << repeat
              << " runs; MB = 10^6 bytes; CPU = user + system time of this process;\n"
              << "switches = context switches of all its threads.\n"
              << "Blocks of 1 byte carry " << smallBytes << " bytes, larger blocks " << bytes
              << " bytes.\n";
    if (options.text("write-priority") != "highest")
        std::cout << "Our transmit worker runs at priority " << options.text("write-priority")
                  << " (the port's default is highest).\n";
    std::cout << '\n';
    const std::vector<std::string> headings = {
        "block",     "direction", "candidate",       "MB/s",         "CPU ms/MiB",
        "speed/raw", "CPU/raw",   "CPU/QSerialPort", "switches/MiB", "exact"};
    bool allExact = true;
    for (const std::string& blockText : options.list("blocks")) {
        const auto block = static_cast<std::size_t>(std::stoul(blockText));
        const auto data = payload.first(block == 1 ? smallBytes : bytes);
        for (const bool sending : {true, false}) {
            if (!wanted(options.list("directions"), sending ? "send" : "receive"))
                continue;
            std::vector<std::vector<Sample>> samples(candidates.size());
            for (int round = 0; round < repeat; ++round)
                for (std::size_t i = 0; i < candidates.size(); ++i)
                    samples[i].push_back(sending ? sendOnce(candidates[i].make, data, block)
                                                 : receiveOnce(candidates[i].make, data, block));
            std::vector<std::vector<std::string>> table = {headings};
            const Figures raw = summarise(samples[0], data.size());
            // Qt's QSerialPort is the yardstick for what a serial library may cost.
            double qtCpu = 0;
            for (std::size_t i = 0; i < candidates.size(); ++i)
                if (candidates[i].name == "qserialport")
                    qtCpu = summarise(samples[i], data.size()).cpu;
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const Figures figures = summarise(samples[i], data.size());
                allExact = allExact && figures.exact;
                std::vector<std::string> row = {blockText, sending ? "send" : "receive",
                                                candidates[i].make()->name()};
                auto cells = figureCells(figures, raw);
                cells.insert(cells.end() - 1, qtCpu > 0 ? fixed(figures.cpu / qtCpu, 2) : "-");
                for (std::string& cell : cells)
                    row.push_back(std::move(cell));
                row.push_back(figures.exact ? "yes" : "NO");
                table.push_back(std::move(row));
            }
            printTable(table);
            std::cout << '\n';
        }
    }
    return allExact;
}

// The simulator's own cost, medians over the runs of one candidate.
struct SimulatorFigures {
    double cpu = 0;    // ms per MiB
    double share = 0;  // of one core, during the transfer
};

SimulatorFigures summariseSimulator(const std::vector<NetworkSample>& samples, std::size_t bytes) {
    const double mebibytes = static_cast<double>(bytes) / (1 << 20);
    std::vector<double> cpus;
    std::vector<double> shares;
    for (const NetworkSample& sample : samples) {
        cpus.push_back(sample.simulatorCpuSeconds * 1000 / mebibytes);
        shares.push_back(sample.simulatorCpuSeconds / sample.seconds);
    }
    return {median(cpus), median(shares)};
}

// Sender and receiver in one process and the simulator in another make a pipeline of two
// stages: the one that spends more CPU per byte sets the pace once each has a core. A machine
// busy with other work keeps the simulator below a full core, so its share alone cannot tell.
// `simulator` holds the simulator's figures per candidate, the raw loop's first.
void printBottleneck(const Figures& raw, const std::vector<SimulatorFigures>& simulator) {
    if (simulator[0].cpu <= raw.cpu && simulator[0].share < 0.9)
        return;
    const auto [cheapest, dearest] = std::minmax_element(
        simulator.begin(), simulator.end(),
        [](const SimulatorFigures& a, const SimulatorFigures& b) { return a.cpu < b.cpu; });
    const auto ceiling = [](double cpu) { return fixed(1000.0 / cpu * (1 << 20) / 1e6, 2); };
    std::cout << "\nNote: the simulator is the bottleneck, and the speeds above are mostly its "
                 "own: under the raw\nloop it used "
              << fixed(simulator[0].cpu, 0) << " ms of CPU per MiB, the loop's process (both ends) "
              << fixed(raw.cpu, 0) << ". At its cost per byte\nin these runs ("
              << fixed(cheapest->cpu, 0) << " to " << fixed(dearest->cpu, 0)
              << " ms/MiB) one full core moves " << ceiling(dearest->cpu) << " to "
              << ceiling(cheapest->cpu) << " MB/s.\n";
}

void printNetworkHeading(std::size_t bytes, std::size_t block, int repeat) {
    std::cout << "RFC 2217 through the simulator (air rate unlimited)\n"
              << bytes << " bytes from port A (RTS on, CTS granted, then blocks of " << block
              << ") to port B, keying delay 0; median of " << repeat << " runs.\n"
              << "Both ends run in this process: its CPU and switches cover sender and receiver "
                 "together. sim = the simulator\n"
              << "process (/proc/PID/stat, 10 ms ticks): CPU ms/MiB and its share of one core "
                 "during the transfer.\n\n";
}

using NetworkTransfer = NetworkSample (*)(const std::string&, std::span<const std::uint8_t>,
                                          std::size_t);

// Port A to port B of the simulator, raw socket loop first; false when a transfer was not
// exact.
bool networkSection(const Options& options, std::span<const std::uint8_t> payload) {
    const auto data = payload.first(static_cast<std::size_t>(options.number("net-bytes")));
    const std::size_t block = 4096;
    const int repeat = static_cast<int>(options.number("repeat"));
    printNetworkHeading(data.size(), block, repeat);
    const std::vector<std::pair<std::string, NetworkTransfer>> candidates = {
        {"raw socket loop", rawThroughSimulator}, {"kl550r comm", commThroughSimulator}};
    std::vector<std::vector<NetworkSample>> samples(candidates.size());
    for (int round = 0; round < repeat; ++round)
        for (std::size_t i = 0; i < candidates.size(); ++i)
            samples[i].push_back(candidates[i].second(options.text("sim"), data, block));
    std::vector<std::vector<std::string>> table = {{"block", "candidate", "MB/s", "CPU ms/MiB",
                                                    "speed/raw", "CPU/raw", "switches/MiB",
                                                    "sim CPU ms/MiB", "sim CPU %", "exact"}};
    const Figures raw = summarise(samples[0], data.size());
    std::vector<SimulatorFigures> simulators;
    bool allExact = true;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Figures figures = summarise(samples[i], data.size());
        simulators.push_back(summariseSimulator(samples[i], data.size()));
        allExact = allExact && figures.exact;
        std::vector<std::string> row = {std::to_string(block), candidates[i].first};
        for (std::string& cell : figureCells(figures, raw, 2))
            row.push_back(std::move(cell));
        row.insert(row.end(),
                   {fixed(simulators.back().cpu, 0), fixed(100 * simulators.back().share, 0),
                    figures.exact ? "yes" : "NO"});
        table.push_back(std::move(row));
    }
    printTable(table);
    printBottleneck(raw, simulators);
    std::cout << '\n';
    return allExact;
}

// The names of --write-priority, as the port's priorities are called.
comm::ThreadPriority threadPriority(const std::string& name) {
    const std::pair<const char*, comm::ThreadPriority> names[] = {
        {"idle", comm::ThreadPriority::Idle},
        {"lowest", comm::ThreadPriority::Lowest},
        {"lower", comm::ThreadPriority::Lower},
        {"normal", comm::ThreadPriority::Normal},
        {"higher", comm::ThreadPriority::Higher},
        {"highest", comm::ThreadPriority::Highest},
        {"time-critical", comm::ThreadPriority::TimeCritical}};
    for (const auto& [text, priority] : names)
        if (name == text)
            return priority;
    throw std::invalid_argument(
        "--write-priority takes idle, lowest, lower, normal, higher, "
        "highest or time-critical");
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const Options options(argc, argv,
                          {{"bytes", std::to_string(64 << 20)},
                           {"small-bytes", std::to_string(2 << 20)},
                           {"blocks", "4096,64,1"},
                           {"directions", "send,receive"},
                           {"repeat", "3"},
                           {"sim", ""},
                           {"net-bytes", std::to_string(1 << 20)},
                           {"only", ""},
                           {"write-priority", "highest"}});
    commWritePriority = threadPriority(options.text("write-priority"));
    const std::string only = options.text("only");
    if (!only.empty() && only != "pty" && only != "rfc2217")
        throw std::invalid_argument("--only takes pty or rfc2217");
    const double largest = std::max(
        {options.number("bytes"), options.number("small-bytes"), options.number("net-bytes")});
    const auto payload = randomBytes(static_cast<std::size_t>(largest), 1);
    bool allExact = true;
    if (only != "rfc2217")
        allExact = ptySection(options, payload) && allExact;
    if (only != "pty" && !options.text("sim").empty())
        allExact = networkSection(options, payload) && allExact;
    else if (only == "rfc2217")
        throw std::invalid_argument("--only rfc2217 needs --sim, the simulator program");
    return allExact ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runMain(argc, argv, run);
}
