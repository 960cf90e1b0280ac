/*
 * Runs the component's queued tasks on the thread that created the object. The base class calls
 * wake(), which posts a message to a message-only window; the message loop delivers it to
 * windowProc, which calls runTasks(). Exceptions from tasks are turned into text by errorText and
 * passed to the reporter given at construction.
 */
#include "win32_main_thread.h"

#include "win32_api.h"

namespace win32app {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KL550RMainThreadTasks";

void registerClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Messages sent during creation get default handling. The constructor switches to windowProc
    // only after storing the object pointer, so that procedure can rely on it.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // Registering twice fails harmlessly; the class is the same.
    ::RegisterClassExW(&windowClass);
}

}  // namespace

// Rethrowing is the only way to look inside an exception_ptr, which must not be null here.
// Anything not derived from std::exception gets the fixed text.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

Win32MainThread::Win32MainThread(ErrorReport reportError)
    : comm::MainThread([this] { wake(); }, [reportError = std::move(reportError)](
                                               std::exception_ptr error,
                                               const void*) { reportError(errorText(error)); }) {
    registerClass();
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
}

// The window goes first: a wake-up message still queued for it is dropped with it, and the
// tasks with the queue.
Win32MainThread::~Win32MainThread() {
    ::DestroyWindow(window_);
}

void Win32MainThread::wake() {
    {
        // The lock covers only the counter and is released before posting; PostMessageW may be
        // called from any thread.
        std::lock_guard lock(mutex_);
        ++wakeUps_;
    }
    ::PostMessageW(window_, kRunTasks, 0, 0);
}

long Win32MainThread::wakeUps() const {
    std::lock_guard lock(mutex_);
    return wakeUps_;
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
