#include "process_fence.h"

#ifdef __linux__
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace comm {

namespace {

#ifdef __linux__
long membarrier(int command) {
    return ::syscall(__NR_membarrier, command, 0, 0);
}
#endif

// The expedited private command interrupts only the processors running this process's threads
// and must be registered once before use; a kernel without it (or a sandbox that forbids the
// call) leaves both sides to their own full fences.
bool registerMembarrier() {
#ifdef __linux__
    const long supported = membarrier(MEMBARRIER_CMD_QUERY);
    return supported >= 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
#else
    return false;
#endif
}

// Whether the expedited command works here; both sides use full fences once it does not.
std::atomic<bool>& asymmetric() {
    static std::atomic<bool> works{registerMembarrier()};
    return works;
}

}  // namespace

bool heavyFenceReachesAllThreads() {
    return asymmetric().load(std::memory_order_relaxed);
}

bool heavyFence() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!heavyFenceReachesAllThreads())
        return true;
#ifdef __linux__
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return true;
#endif
    // Refused after it was registered (a filter installed since): from now on both sides fence
    // fully, but the other side may still skip its fence once.
    asymmetric().store(false);
    return false;
}

}  // namespace comm
