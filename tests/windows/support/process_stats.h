// What the test process holds right now, on Windows: its named threads, open handles and
// memory; the same calls as the Linux form in tests/support/process_stats.h.
#pragma once

#include "win32/windows_api.h"
// The order above matters (windows_api.h explains why).
#include <psapi.h>
#include <tlhelp32.h>

#include <string>

namespace testsupport {

/// The name SetThreadDescription gave a thread of this process, as plain ASCII.
inline std::string threadName(DWORD threadId) {
    std::string name;
    const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
    if (thread == nullptr)
        return name;
    PWSTR description = nullptr;
    if (SUCCEEDED(::GetThreadDescription(thread, &description)) && description != nullptr) {
        for (const wchar_t* c = description; *c != L'\0'; ++c)
            name += static_cast<char>(*c);
        ::LocalFree(description);
    }
    ::CloseHandle(thread);
    return name;
}

/// Threads of the process whose name begins with `prefix` (the component names its workers
/// "comm-...").
inline int threadCount(const std::string& prefix = "comm-") {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self && threadName(entry.th32ThreadID).starts_with(prefix))
            ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

/// The process's open handles (the counterpart of open file descriptors).
inline int openFdCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

/// The process's working set right now, in bytes (the counterpart of resident memory).
inline std::size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

/// User plus kernel CPU time of the whole process so far, in seconds.
inline double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME& t) {
        const auto ticks =
            (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return static_cast<double>(ticks) / 1e7;  // 100 ns ticks
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace testsupport
