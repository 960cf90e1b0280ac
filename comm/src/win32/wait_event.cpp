#include "comm/wait_event.h"

#include "windows_api.h"

namespace comm {

WaitEvent::WaitEvent() {
    handle_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (handle_ == nullptr)
        lastError_ = static_cast<int>(::GetLastError());
}

WaitEvent::~WaitEvent() {
    if (handle_ != nullptr)
        ::CloseHandle(handle_);
}

void WaitEvent::signal() {
    if (handle_ != nullptr)
        ::SetEvent(handle_);
}

void WaitEvent::reset() {
    if (handle_ != nullptr)
        ::ResetEvent(handle_);
}

bool WaitEvent::isSignalled() const {
    return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

WaitResult WaitEvent::waitFor(std::uint32_t timeoutMs) {
    int which = 0;
    return waitForEither(*this, nullptr, timeoutMs, which);
}

WaitResult WaitEvent::waitForEither(WaitEvent& first, const WaitEvent* second,
                                    std::uint32_t timeoutMs, int& which) {
    if (first.handle_ == nullptr || (second != nullptr && second->handle_ == nullptr)) {
        first.lastError_ = ERROR_INVALID_HANDLE;
        return WaitResult::Failed;
    }
    const HANDLE handles[2] = {first.handle_, second != nullptr ? second->handle_ : nullptr};
    const DWORD count = second != nullptr ? 2 : 1;
    // kInfinite has the value of INFINITE. Of several signalled objects the lowest index wins.
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result < WAIT_OBJECT_0 + count) {
        which = static_cast<int>(result - WAIT_OBJECT_0);
        return WaitResult::Signalled;
    }
    if (result == WAIT_TIMEOUT)
        return WaitResult::TimedOut;
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
        return WaitResult::Abandoned;
    first.lastError_ = static_cast<int>(::GetLastError());
    return WaitResult::Failed;
}

}  // namespace comm
