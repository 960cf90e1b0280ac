#include "win32_main_thread.h"

#include "win32_api.h"

namespace win32app {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KL550RMainThreadTasks";

void registerClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // Registering twice fails harmlessly; the class is the same.
    ::RegisterClassExW(&windowClass);
}

}  // namespace

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

Win32MainThread::Win32MainThread(ErrorReport reportError) : reportError_(std::move(reportError)) {
    registerClass();
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
}

Win32MainThread::~Win32MainThread() {
    {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }
    ::DestroyWindow(window_);
}

void Win32MainThread::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (runPending_)
        return;
    runPending_ = true;
    ++wakeUps_;
    ::PostMessageW(window_, kRunTasks, 0, 0);
}

void Win32MainThread::report(std::exception_ptr error, const void* /*sender*/) {
    reportError_(errorText(error));
}

long Win32MainThread::wakeUps() const {
    std::lock_guard lock(mutex_);
    return wakeUps_;
}

void Win32MainThread::runTasks() {
    std::unique_lock lock(mutex_);
    runPending_ = false;
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // A task may run a nested message loop (a message box): the tasks behind it must run
        // there too, in order, so a wake-up waits in the queue for them.
        if (!tasks_.empty() && !runPending_) {
            runPending_ = true;
            ++wakeUps_;
            ::PostMessageW(window_, kRunTasks, 0, 0);
        }
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

LRESULT CALLBACK Win32MainThread::windowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == kRunTasks) {
        auto* self = reinterpret_cast<Win32MainThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr)
            self->runTasks();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32app
