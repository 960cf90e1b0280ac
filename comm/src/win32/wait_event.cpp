/*
 * Implements the component's event on a Win32 event object owned from constructor to destructor.
 * If creation fails, the handle stays null and the error is kept: signalling and resetting then do
 * nothing, and waits fail at once.
 */
#include "comm/wait_event.h"

#include "windows_api.h"

namespace comm {

WaitEvent::WaitEvent() {
    // Manual-reset and initially unsignalled: a signal releases every waiter and lasts until
    // reset(), so neither a wait nor isSignalled() uses it up.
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
    // A zero timeout makes this a poll that never blocks.
    return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

WaitResult WaitEvent::waitFor(std::uint32_t timeoutMs) {
    if (handle_ == nullptr) {
        lastError_ = ERROR_INVALID_HANDLE;
        return WaitResult::Failed;
    }
    // kInfinite has the value of INFINITE.
    const DWORD result = ::WaitForSingleObject(handle_, timeoutMs);
    if (result == WAIT_OBJECT_0)
        return WaitResult::Signalled;
    if (result == WAIT_TIMEOUT)
        return WaitResult::TimedOut;
    if (result == WAIT_ABANDONED)
        return WaitResult::Abandoned;
    lastError_ = static_cast<int>(::GetLastError());
    return WaitResult::Failed;
}

}  // namespace comm
