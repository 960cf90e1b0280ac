/*
 * Drives one open COM port handle from several threads at once and lets close() end it under them.
 * The public operations on an open device first register with a Call guard, which refuses them
 * after closing has begun and keeps the handle valid until they leave. Reads, writes and event
 * waits start an overlapped request and pass it to finish(), which returns only when the system is
 * done with it. The mutex guards the closing state, the event mask, the line errors held back for
 * clearErrors, and the count of announced input bytes that connects read() with waitEvent().
 */
#include "comm_device.h"

#include <algorithm>

#include "dcb_mapping.h"
#include "utf8.h"

namespace comm::win32 {

namespace {

std::wstring devicePath(const std::string& name) {
    if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\"))
        return toWide(name);
    return L"\\\\.\\" + toWide(name);
}

// Reads return at once with what the input queue holds.
constexpr COMMTIMEOUTS kReadAtOnce = {MAXDWORD, 0, 0, 0, 0};

}  // namespace

// Declared first in each operation, so it is destroyed last: its destructor takes mutex_ again,
// and a lock_guard declared after it has released the mutex by then. The private helpers create no
// Call and rely on their caller's. close() must not be called while the same thread holds a Call,
// as it would wait for itself.
class CommDevice::Call {
  public:
    explicit Call(CommDevice& device) : device_(device) {
        std::lock_guard lock(device_.mutex_);
        admitted_ = !device_.closed_;
        if (admitted_)
            ++device_.calls_;
    }
    ~Call() {
        if (!admitted_)
            return;
        std::lock_guard lock(device_.mutex_);
        if (--device_.calls_ == 0)
            device_.idle_.notify_all();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return admitted_; }

  private:
    CommDevice& device_;
    bool admitted_ = false;
};

std::shared_ptr<CommDevice> CommDevice::open(const std::string& name, int& error) {
    const HANDLE handle = ::CreateFileW(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    // First of all: the driver may have raised RTS and DTR with the open.
    ::EscapeCommFunction(handle, CLRRTS);
    ::EscapeCommFunction(handle, CLRDTR);
    // From here the device owns the handle, so a failed setUp() needs only close() to release it.
    std::shared_ptr<CommDevice> device(new CommDevice(handle));
    error = device->setUp();
    if (error != 0) {
        device->close();
        return nullptr;
    }
    return device;
}

CommDevice::CommDevice(HANDLE handle) : handle_(handle) {}

CommDevice::~CommDevice() {
    close();
}

// Runs without a Call, since no other thread knows the device yet. The settings read are dropped;
// the query only shows whether the handle accepts comm calls.
int CommDevice::setUp() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (int error = result(::GetCommState(handle_, &dcb)))
        return error;
    COMMTIMEOUTS timeouts = kReadAtOnce;
    return result(::SetCommTimeouts(handle_, &timeouts));
}

void CommDevice::close() {
    std::unique_lock lock(mutex_);
    // A later or concurrent caller, the destructor included, returns only once the handle has been
    // released.
    if (closed_) {
        idle_.wait(lock, [this] { return released_; });
        return;
    }
    // The order matters: closed_ keeps new calls out, closing_ wakes the requests waiting in
    // finish(), and only then can the count fall to zero. The wait gives up the mutex, which the
    // leaving calls need.
    closed_ = true;
    closing_.signal();
    idle_.wait(lock, [this] { return calls_ == 0; });
    ::EscapeCommFunction(handle_, CLRRTS);
    ::EscapeCommFunction(handle_, CLRDTR);
    ::CloseHandle(handle_);
    released_ = true;
    idle_.notify_all();
}

int CommDevice::result(BOOL ok) {
    return ok ? 0 : static_cast<int>(::GetLastError());
}

int CommDevice::writeDcb(const Dcb& dcb) {
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    // Starts from the driver's present settings, so whatever toWindowsDcb leaves alone keeps its
    // value.
    DCB current{};
    current.DCBlength = sizeof current;
    if (int error = result(::GetCommState(handle_, &current)))
        return error;
    toWindowsDcb(dcb, current);
    return result(::SetCommState(handle_, &current));
}

int CommDevice::readDcb(Dcb& dcb) {
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    DCB current{};
    current.DCBlength = sizeof current;
    if (int error = result(::GetCommState(handle_, &current)))
        return error;
    dcb = fromWindowsDcb(current);
    return 0;
}

int CommDevice::setupQueues(std::uint32_t inSize, std::uint32_t outSize) {
    Call call(*this);
    return call ? result(::SetupComm(handle_, inSize, outSize)) : ERROR_INVALID_HANDLE;
}

int CommDevice::setTimeouts(const CommTimeouts& timeouts) {
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    COMMTIMEOUTS windowsTimeouts = toWindowsTimeouts(timeouts);
    return result(::SetCommTimeouts(handle_, &windowsTimeouts));
}

int CommDevice::setEventMask(std::uint32_t mask) {
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    if (int error = result(::SetCommMask(handle_, mask)))
        return error;
    // Stored only once the driver has accepted the mask, as takeUnreportedBytes() decides by it
    // whether to look for input.
    std::lock_guard lock(mutex_);
    mask_ = mask;
    return 0;
}

int CommDevice::escape(EscapeFunction function) {
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    return result(::EscapeCommFunction(handle_, static_cast<DWORD>(function)));
}

int CommDevice::modemStatus(std::uint32_t& bits) {
    bits = 0;
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    DWORD status = 0;
    if (int error = result(::GetCommModemStatus(handle_, &status)))
        return error;
    bits = status;
    return 0;
}

int CommDevice::clearErrors(CommStatus& status) {
    status = CommStatus{};
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    if (int error = queryStatus(status))
        return error;
    std::lock_guard lock(mutex_);
    // Adds what earlier queries cleared: if a read took CE_FRAME and this query finds CE_OVERRUN,
    // both are reported, once. If the query fails, the kept errors stay for the next call.
    status.errors |= pendingErrors_;
    pendingErrors_ = 0;
    return 0;
}

// Clears the driver's line errors, so a caller must report or keep status.errors. Takes no lock,
// because takeUnreportedBytes() calls it with mutex_ held.
int CommDevice::queryStatus(CommStatus& status) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (int error = result(::ClearCommError(handle_, &errors, &stat)))
        return error;
    status.errors = errors;
    status.comStat.holdFlags = holdFlags(stat);
    status.comStat.inQueue = stat.cbInQue;
    status.comStat.outQueue = stat.cbOutQue;
    return 0;
}

int CommDevice::read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    bytesRead = 0;
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    // Asks for no more than the input queue holds, so the read completes at once whatever the
    // driver makes of the timeouts. The query clears the line errors; they are kept for
    // clearErrors.
    CommStatus status;
    if (int error = queryStatus(status))
        return error;
    keepErrors(status.errors);
    const std::size_t wanted = std::min<std::size_t>(buffer.size(), status.comStat.inQueue);
    if (wanted == 0)
        return 0;
    // The event and the request live on this stack frame, which is sound only because finish()
    // never returns while the request is running.
    WaitEvent done;
    OVERLAPPED request{};
    request.hEvent = done.handle();
    const DWORD startError = startResult(
        ::ReadFile(handle_, buffer.data(), static_cast<DWORD>(wanted), nullptr, &request));
    const Outcome outcome = finish(request, startError, nullptr, WaitEvent::kInfinite);
    bytesRead = outcome.transferred;
    std::lock_guard lock(mutex_);
    // Bytes that came after the last announcement may be read too, so the subtraction is capped:
    // with 5 announced and 8 read the count becomes 0 instead of wrapping round to a huge value
    // that would silence later arrivals.
    announced_ -= std::min<std::uint32_t>(announced_, outcome.transferred);
    return outcome.error;
}

// Takes mutex_ itself, so code already holding it adds to pendingErrors_ directly.
void CommDevice::keepErrors(std::uint32_t errors) {
    std::lock_guard lock(mutex_);
    pendingErrors_ |= errors;
}

int CommDevice::write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
                      std::uint32_t timeoutMs, const WaitEvent* stop, bool) {
    bytesWritten = 0;
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    WaitEvent done;
    OVERLAPPED request{};
    request.hEvent = done.handle();
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
    const DWORD startError =
        startResult(::WriteFile(handle_, data.data(), size, nullptr, &request));
    // A timeout or stop gives error 0, so the caller must look at bytesWritten to see how far the
    // write got.
    const Outcome outcome = finish(request, startError, stop, timeoutMs);
    bytesWritten = outcome.transferred;
    return outcome.error;
}

int CommDevice::waitEvent(std::uint32_t& events, const WaitEvent& stop) {
    events = 0;
    Call call(*this);
    if (!call)
        return ERROR_INVALID_HANDLE;
    // Input not yet announced is reported without starting a wait.
    if (int error = takeUnreportedBytes(events); error != 0 || events != 0)
        return error;
    WaitEvent done;
    OVERLAPPED request{};
    request.hEvent = done.handle();
    DWORD mask = 0;
    const DWORD startError = startResult(::WaitCommEvent(handle_, &mask, &request));
    // Bytes that came after the look above but before the wait began would go unreported
    // until more arrive: look once more now that the wait runs, and end it if there are some.
    std::uint32_t late = 0;
    // This look also marks the late bytes as announced. If it fails, the wait simply goes on.
    if (startError == ERROR_IO_PENDING && takeUnreportedBytes(late) == 0 && late != 0)
        ::CancelIoEx(handle_, &request);
    const Outcome outcome = finish(request, startError, &stop, WaitEvent::kInfinite);
    // The request may complete before the cancel reaches it; its events are then merged with the
    // late ones. Without late bytes, a stop or close returns 0 with no events.
    if (outcome.completed)
        events = mask;
    else if (late == 0)
        return outcome.error;
    events |= late;
    // The driver reported these bytes, so they are counted as announced here; otherwise the next
    // call would report them again. Late bytes were counted by the second look.
    if ((events & EV_RXCHAR) && late == 0) {
        std::uint32_t ignored = 0;
        takeUnreportedBytes(ignored);
    }
    return 0;
}

// Bytes that arrive between two event waits must still report EV_RXCHAR; Wine's WaitCommEvent
// counts only bytes that arrive while it waits. So the count of the bytes already announced is
// kept (less what was read since), and a larger input queue reports EV_RXCHAR at once.
int CommDevice::takeUnreportedBytes(std::uint32_t& events) {
    std::lock_guard lock(mutex_);
    if (!(mask_ & EV_RXCHAR))
        return 0;
    CommStatus status;
    if (int error = queryStatus(status))
        return error;
    pendingErrors_ |= status.errors;
    // With 4 bytes announced and 2 of them read, announced_ is 2; a queue of 5 then reports
    // EV_RXCHAR and sets it to 5. The count also follows a queue that has shrunk, so that the next
    // arrival exceeds it.
    if (status.comStat.inQueue > announced_)
        events = EV_RXCHAR;
    announced_ = status.comStat.inQueue;
    return 0;
}

DWORD CommDevice::startResult(BOOL started) {
    return started ? 0 : ::GetLastError();
}

CommDevice::Outcome CommDevice::finish(OVERLAPPED& request, DWORD startError, const WaitEvent* stop,
                                       std::uint32_t timeoutMs) {
    Outcome outcome;
    // The request never began, so there is no completion to wait for.
    if (startError != 0 && startError != ERROR_IO_PENDING) {
        outcome.error = static_cast<int>(startError);
        return outcome;
    }
    if (startError == ERROR_IO_PENDING) {
        // The optional stop handle comes last, so a count of 2 leaves it out. Completion comes
        // first: when several handles are signalled, the lowest index is returned and a finished
        // request is not cancelled.
        const HANDLE handles[3] = {request.hEvent, closing_.handle(),
                                   stop != nullptr ? stop->handle() : nullptr};
        const DWORD waited =
            ::WaitForMultipleObjects(stop != nullptr ? 3 : 2, handles, FALSE, timeoutMs);
        if (waited != WAIT_OBJECT_0)
            ::CancelIoEx(handle_, &request);
    }
    // Waited for in every case: the request refers to a record and a buffer of the caller's.
    if (::GetOverlappedResult(handle_, &request, &outcome.transferred, TRUE)) {
        outcome.completed = true;
        return outcome;
    }
    const DWORD error = ::GetLastError();
    // A cancelled request is no error: completed stays false and transferred keeps the bytes moved
    // before the cancel.
    if (error != ERROR_OPERATION_ABORTED)
        outcome.error = static_cast<int>(error);
    return outcome;
}

std::shared_ptr<Device> openCommDevice(const std::string& name, int& error) {
    return CommDevice::open(name, error);
}

}  // namespace comm::win32
