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

/// Whether heavyFence() reaches the other threads; decided once per process (and turned off
/// should the system refuse the call later).
bool heavyFenceReachesAllThreads();

/// The rare side: a full fence that the other threads' lightFence() pairs with. False when the
/// pairing is not sure for what follows: the system refused to reach the other threads just
/// now, and they may not know yet that they must fence fully. The caller then looks again after
/// a short while instead of sleeping until woken.
bool heavyFence();

/// The frequent side.
inline void lightFence() {
    if (heavyFenceReachesAllThreads())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace comm
