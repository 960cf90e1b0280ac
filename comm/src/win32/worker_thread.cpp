/*
 * Runs one function on a named thread whose priority can be changed from other threads. The
 * priority and the thread id are shared under a lock, so a change made while the thread is
 * starting is either picked up by the thread itself or applied to it from outside. The destructor
 * joins, so it blocks until the function returns.
 */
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
    // Reached only by a value outside the enumerators, which falls back to normal.
    return THREAD_PRIORITY_NORMAL;
}

void applyPriority(int threadId, ThreadPriority priority) {
    // Id 0 means the thread has not registered itself yet; the stored priority is applied when it
    // does.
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
    priority_ = priority;
    // The thread object must not be joinable here, since assigning over a running std::thread
    // terminates the process. Only the name's pointer is captured, so the text must outlive the
    // thread's first step.
    thread_ = std::thread([this, name, run = std::move(run)] {
        nameCurrentThread(name);
        {
            // The priority last set wins, also one set before the thread knew its id.
            std::lock_guard lock(priorityLock_);
            tid_ = static_cast<int>(::GetCurrentThreadId());
            ::SetThreadPriority(::GetCurrentThread(), windowsPriority(priority_));
        }
        run();
        // Release order lets a reader that sees true through an acquire load also see everything
        // run() wrote.
        finished_.store(true, std::memory_order_release);
    });
}

void WorkerThread::setPriority(ThreadPriority priority) {
    // Held across both storing and applying, so that of two concurrent calls the later one decides
    // both the field and the thread's real priority.
    std::lock_guard lock(priorityLock_);
    priority_ = priority;
    applyPriority(tid_, priority);
}

void WorkerThread::join() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace comm
