// A fence between two threads that each store something and then look at what the other
// stored (the transmit worker going to sleep and the caller that queues bytes, each checking
// whether the other needs a wake-up). Both sides need a full fence between their store and
// their load, or each may miss the other's store and the worker sleeps on queued bytes. The
// caller's side runs with every block queued, the worker's once per sleep, so the cost goes to
// the rare side: its heavy fence makes every thread of the process pass a full fence (Linux's
// membarrier, Windows' FlushProcessWriteBuffers), and the frequent side then only keeps the
// compiler from moving its load ahead of its store. Where the system offers no such call, both
// sides pass a full fence.
#pragma once

#include <atomic>

namespace comm {

/// Whether heavyFence() reaches the other threads; decided once per process.
bool heavyFenceReachesAllThreads();

/// The rare side: a full fence that the other threads' lightFence() pairs with.
void heavyFence();

/// The frequent side.
inline void lightFence() {
    if (heavyFenceReachesAllThreads())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace comm
