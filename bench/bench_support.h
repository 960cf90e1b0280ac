// What every benchmark needs: pseudo-terminal pairs, the process's CPU time and per-thread
// counters, percentiles, random payloads and the side-by-side table.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "process_stats.h"
#include "pseudo_terminal.h"
#include "random_bytes.h"

namespace bench {

using Clock = std::chrono::steady_clock;

using testsupport::processCpuSeconds;
using testsupport::randomBytes;

/// A pseudo-terminal pair whose terminal side is raw already, so that no implementation under
/// test profits from or suffers by line settings another one left behind.
class PseudoTerminal : public testsupport::PseudoTerminal {
  public:
    PseudoTerminal();
};

/// Context switches, voluntary and involuntary, of all threads of this process so far.
std::uint64_t processSwitches();

/// Counters of one thread from /proc/self/task/<tid>.
struct ThreadCounters {
    std::string name;
    std::uint64_t voluntarySwitches = 0;
    std::uint64_t involuntarySwitches = 0;
    std::uint64_t cpuNanoseconds = 0;  // time on a processor
};
/// Every thread of the process, by thread id.
std::map<int, ThreadCounters> threadCounters();
int mainThreadId();

/// The value below which `share` (0..1) of the sorted samples lie.
double percentile(const std::vector<double>& sorted, double share);
double median(std::vector<double> values);

/// Prints rows as an aligned text table (first row: the headings).
void printTable(const std::vector<std::vector<std::string>>& rows);
std::string fixed(double value, int decimals);

/// Fails with the text and errno when `ok` is false.
void check(bool ok, const std::string& what);

}  // namespace bench
