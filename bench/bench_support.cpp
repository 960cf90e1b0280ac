/*
 * Provides the benchmarks' shared tools: raw pseudo-terminals, kernel counters for the process and
 * its threads, and helpers for samples and text tables. The counters are running totals, so the
 * cost of a stretch of work is the difference between two readings. percentile() does not sort;
 * median() sorts its own copy before calling it.
 */
#include "bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace bench {

// Call it directly after the system call it judges, because another call in between may overwrite
// errno.
void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

PseudoTerminal::PseudoTerminal() {
    check(ok(), "pseudo-terminal");
    // The terminal side keeps its settings between opens while the master stays open.
    const int terminal = ::open(path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(terminal >= 0, "open " + path());
    // Starting from the current settings keeps what cfmakeraw does not touch, such as the line
    // speed.
    termios raw{};
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);
    check(::tcsetattr(terminal, TCSANOW, &raw) == 0, "raw " + path());
    ::close(terminal);
}

std::uint64_t processSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
}

namespace {

// A thread may end between the directory listing and these reads. The files then fail to open and
// the counters keep their defaults, an empty name and zeros.
ThreadCounters readThread(const std::string& directory) {
    ThreadCounters counters;
    std::ifstream status(directory + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Extraction stops at white space, so a thread named "rx worker" is stored as "rx".
        if (key == "Name:")
            fields >> counters.name;
        else if (key == "voluntary_ctxt_switches:")
            fields >> counters.voluntarySwitches;
        else if (key == "nonvoluntary_ctxt_switches:")
            fields >> counters.involuntarySwitches;
    }
    // schedstat: time on a processor in nanoseconds, far finer than the clock ticks of stat.
    std::ifstream schedstat(directory + "/schedstat");
    schedstat >> counters.cpuNanoseconds;
    return counters;
}

}  // namespace

std::map<int, ThreadCounters> threadCounters() {
    std::map<int, ThreadCounters> threads;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            threads[std::atoi(entry->d_name)] =
                readThread(std::string("/proc/self/task/") + entry->d_name);
        }
        ::closedir(dir);
    }
    return threads;
}

int mainThreadId() {
    // On Linux the main thread's id equals the process id, so this is also its key in
    // threadCounters().
    return static_cast<int>(::getpid());
}

double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty())
        return 0;
    // Nearest rank without interpolation: for 10 samples and a share of 0.5, ceil(5) - 1 = 4 picks
    // the fifth smallest. The min below keeps the index within the samples.
    const auto index =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())) - 1);
    return sorted[std::min(index, sorted.size() - 1)];
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this is the lower middle value, not the mean of the two: {1, 2, 3, 4}
    // gives 2.
    return percentile(values, 0.5);
}

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}

void printTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length; the column list only grows, to the longest row so far.
            widths.resize(std::max(widths.size(), row.size()));
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string cell = row[i];
            // Text left, numbers right.
            const bool number =
                !cell.empty() &&
                (std::isdigit(static_cast<unsigned char>(cell[0])) || cell[0] == '-');
            const std::string pad(widths[i] - cell.size(), ' ');
            line += (number ? pad + cell : cell + pad) + "  ";
        }
        // Drops the padding after the last cell, so lines have no trailing blanks.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::cout << line << '\n';
    }
    std::cout.flush();
}

}  // namespace bench
