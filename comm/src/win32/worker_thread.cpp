#include "worker_thread.h"

#include "windows_api.h"

#include <string>

namespace comm {

namespace {

int windowsPriority(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Idle:
            return THREAD_PRIORITY_IDLE;
        case ThreadPriority::Lowest:
            return THREAD_PRIORITY_LOWEST;
        case ThreadPriority::Lower:
            return THREAD_PRIORITY_BELOW_NORMAL;
        case ThreadPriority::Normal:
            return THREAD_PRIORITY_NORMAL;
        case ThreadPriority::Higher:
            return THREAD_PRIORITY_ABOVE_NORMAL;
        case ThreadPriority::Highest:
            return THREAD_PRIORITY_HIGHEST;
        case ThreadPriority::TimeCritical:
            return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

void applyPriority(int threadId, ThreadPriority priority) {
    if (threadId == 0)
        return;
    const HANDLE thread = ::OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(threadId));
    if (thread == nullptr)
        return;
    ::SetThreadPriority(thread, windowsPriority(priority));
    ::CloseHandle(thread);
}

// Thread names are plain ASCII ("comm-events", ...), so widening each byte is enough.
void nameCurrentThread(const char* name) {
    const std::string narrow(name);
    const std::wstring wide(narrow.begin(), narrow.end());
    ::SetThreadDescription(::GetCurrentThread(), wide.c_str());
}

}  // namespace

WorkerThread::~WorkerThread() {
    join();
}

void WorkerThread::start(const char* name, std::function<void()> run, ThreadPriority priority) {
    thread_ = std::thread([this, name, run = std::move(run), priority] {
        nameCurrentThread(name);
        tid_.store(static_cast<int>(::GetCurrentThreadId()));
        ::SetThreadPriority(::GetCurrentThread(), windowsPriority(priority));
        run();
        finished_.store(true, std::memory_order_release);
    });
}

void WorkerThread::setPriority(ThreadPriority priority) {
    applyPriority(tid_.load(), priority);
}

void WorkerThread::join() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace comm
