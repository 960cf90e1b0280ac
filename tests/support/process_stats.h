// What the test process holds right now: its threads and open file descriptors.
#pragma once

#include <dirent.h>

#include <string>

namespace testsupport {

inline int countEntries(const std::string& directory) {
    int count = 0;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

inline int threadCount() { return countEntries("/proc/self/task"); }
/// Includes the descriptor of the directory listing itself, the same in every call.
inline int openFdCount() { return countEntries("/proc/self/fd"); }

}  // namespace testsupport
