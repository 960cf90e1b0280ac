#include "process_fence.h"

#include <windows.h>

namespace comm {

bool heavyFenceReachesAllThreads() {
    return true;
}

void heavyFence() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Interrupts every processor running a thread of this process, which then drains its
    // pending stores: the other side's store is visible after this, or that side's load comes
    // after this thread's store.
    ::FlushProcessWriteBuffers();
}

}  // namespace comm
