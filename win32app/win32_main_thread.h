// The port component's main-thread hand-off on the Win32 message loop: a worker's post queues
// the task and, only when the queue was empty, posts one message to a hidden message-only
// window; its window procedure runs the tasks in order. Nothing polls: while no task comes,
// the thread sleeps in GetMessage.
#pragma once

#include "win32_api.h"

#include <deque>
#include <functional>
#include <mutex>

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

    void post(std::function<void()> task) override;
    void report(std::exception_ptr error, const void* sender) override;

    /// How many wake-up messages were posted so far (for tests).
    long wakeUps() const;
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runTasks();

    HWND window_ = nullptr;
    ErrorReport reportError_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool runPending_ = false;
    long wakeUps_ = 0;
};

/// The text of a failure, for the error message box.
std::string errorText(std::exception_ptr error);

}  // namespace win32app
