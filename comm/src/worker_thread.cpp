/*
 * Runs a callable on its own thread, at a nice value chosen by priority. The new thread publishes
 * its kernel id, then applies the stored priority before the callable runs. Later changes go
 * straight to that id.
 */
#include "worker_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace comm {

namespace {

// Linux gives normal threads a nice value each; lower values get more processor time.
// Raising a priority above normal needs privileges: without them the thread stays at normal.
int niceValue(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Idle:
            return 19;
        case ThreadPriority::Lowest:
            return 10;
        case ThreadPriority::Lower:
            return 5;
        case ThreadPriority::Normal:
            return 0;
        case ThreadPriority::Higher:
            return -5;
        case ThreadPriority::Highest:
            return -10;
        case ThreadPriority::TimeCritical:
            return -15;
    }
    return 0;
}

void applyNice(int tid, ThreadPriority priority) {
    // For setpriority, id 0 would mean the calling thread.
    if (tid != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceValue(priority));
}

}  // namespace

WorkerThread::~WorkerThread() {
    join();
}

// `name` is kept as a bare pointer, so it must outlive the new thread's naming call.
void WorkerThread::start(const char* name, std::function<void()> run, ThreadPriority priority) {
    priority_ = priority;
    thread_ = std::thread([this, name, run = std::move(run)] {
        ::pthread_setname_np(::pthread_self(), name);
        {
            // Held across both steps, so a concurrent setPriority() cannot be overwritten by an
            // older value.
            std::lock_guard lock(priorityLock_);
            tid_ = static_cast<int>(::syscall(SYS_gettid));
            applyNice(tid_, priority_);
        }
        run();
        // Pairs with the acquire in finished(): whoever reads true also sees run()'s writes.
        finished_.store(true, std::memory_order_release);
    });
}

void WorkerThread::setPriority(ThreadPriority priority) {
    std::lock_guard lock(priorityLock_);
    priority_ = priority;
    applyNice(tid_, priority);
}

void WorkerThread::join() {
    // False before start() and after a join, so the destructor may repeat it.
    if (thread_.joinable())
        thread_.join();
}

}  // namespace comm
