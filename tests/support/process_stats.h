// What the test process holds right now: its threads, open file descriptors, memory and CPU time.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testsupport {

inline int countEntries(const std::string& directory) {
    int count = 0;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    return count;
}

/// Threads of the process whose name begins with `prefix` (the component names its workers
/// "comm-..."); sanitizer runtimes and test frameworks add threads of their own.
inline int threadCount(const std::string& prefix = "comm-") {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name.rfind(prefix, 0) == 0)
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}
/// Includes the descriptor of the directory listing itself, the same in every call.
inline int openFdCount() {
    return countEntries("/proc/self/fd");
}

/// The process's resident memory right now, in bytes.
inline std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/// User plus system CPU time of the whole process so far, in seconds.
inline double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Resident memory of the process right now, in bytes (0 if it cannot be read).
inline long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    return residentPages * ::sysconf(_SC_PAGESIZE);
}

}  // namespace testsupport
