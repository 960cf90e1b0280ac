// The port component's main thread on the Win32 message loop: the wake-up of the component's
// task queue (comm::MainThread) is one message to a hidden message-only window, posted only
// when no run is pending; its window procedure runs the tasks in order. Nothing polls: while
// no task comes, the thread sleeps in GetMessage.
#pragma once

#include "win32_api.h"

#include <mutex>
#include <string>

#include "comm/main_thread.h"

namespace win32app {

class Win32MainThread : public comm::MainThread {
  public:
    using ErrorReport = std::function<void(const std::string& text)>;

    /// Create on the thread that runs the message loop.
    explicit Win32MainThread(ErrorReport reportError);
    ~Win32MainThread() override;
    Win32MainThread(const Win32MainThread&) = delete;
    Win32MainThread& operator=(const Win32MainThread&) = delete;

    /// How many wake-up messages were posted so far (for tests).
    long wakeUps() const;
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void wake();

    HWND window_ = nullptr;
    mutable std::mutex mutex_;  // guards wakeUps_
    long wakeUps_ = 0;
};

/// The text of a failure, for the error message box.
std::string errorText(std::exception_ptr error);

}  // namespace win32app
