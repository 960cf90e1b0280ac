#include "process_fence.h"

#include <windows.h>

namespace comm {

namespace {

// Wine (which runs this build's tests) has FlushProcessWriteBuffers as a stub that does
// nothing; there both sides pass full fences.
bool runsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool heavyFenceReachesAllThreads() {
    static const bool reaches = !runsUnderWine();
    return reaches;
}

bool heavyFence() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Interrupts every processor running a thread of this process, which then drains its
    // pending stores: the other side's store is visible after this, or that side's load comes
    // after this thread's store.
    if (heavyFenceReachesAllThreads())
        ::FlushProcessWriteBuffers();
    return true;
}

}  // namespace comm
