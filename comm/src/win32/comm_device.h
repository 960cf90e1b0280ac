// The local serial device on Windows: a COM port driven through the Windows communications
// API.
//
// Opening: CreateFileW on "\\.\NAME" ("COM3" becomes "\\.\COM3", which also reaches COM10 and
// above; a name that already starts with "\\.\" or "\\?\" is used as it is), for reading and
// writing, share mode 0 (exclusive: a second open fails with ERROR_ACCESS_DENIED on Windows,
// ERROR_SHARING_VIOLATION under Wine), OPEN_EXISTING, FILE_FLAG_OVERLAPPED. RTS and DTR are
// dropped at once, as the first step after the open, because a radio modem keys its
// transmitter on RTS. Reads are set to return at once with what the input queue holds, until
// setTimeouts says otherwise. A handle that is no comm device (GetCommState refuses it) fails
// the open with that error.
//
// How each call maps onto the API (the record mappings are in dcb_mapping.h):
// - writeDcb: GetCommState, the Dcb field by field, SetCommState. The driver applies
//   everything or nothing.
// - setupQueues: SetupComm. setTimeouts: SetCommTimeouts. setEventMask: SetCommMask.
// - escape: EscapeCommFunction with the same code (SETRTS 3, CLRRTS 4, SETDTR 5, CLRDTR 6).
// - modemStatus: GetCommModemStatus. clearErrors: ClearCommError.
// - read: ClearCommError for the input queue's count, then an overlapped ReadFile of at most
//   that many bytes, so a read never waits for bytes to arrive, whatever the driver makes of
//   the timeouts (Wine lets an overlapped read wait even with ReadIntervalTimeout MAXDWORD).
//   Line errors that this query clears are kept and reported by the next clearErrors.
// - write: an overlapped WriteFile, waited for until it completes, the timeout passes, `stop`
//   is signalled or the device closes; in the last three cases the request is cancelled
//   (CancelIoEx) and waited for, and the bytes the driver took before count as written. A
//   WriteFile completes only with all its bytes, so `all` changes nothing here.
// - waitEvent: an overlapped WaitCommEvent, waited for together with `stop` and the device's
//   close, which cancel it. A change of the event mask ends a pending wait with no events.
//   Bytes that arrived between two waits, beyond those already announced and not yet read,
//   report EV_RXCHAR at once (Wine's WaitCommEvent reports only bytes arriving during the
//   wait, which would leave a full input queue unannounced).
// Errors are GetLastError() codes, whose text comm::systemErrorText() gives. After close()
// every call fails with ERROR_INVALID_HANDLE, the counterpart of EBADF.
//
// Closing ends every wait and write in progress, waits for them to leave, drops RTS and DTR
// and closes the handle, so the same port can be opened again at once.
#pragma once

#include "windows_api.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "comm/device.h"

namespace comm::win32 {

class CommDevice final : public Device {
  public:
    /// Opens `name`; on failure returns null and sets `error` to the GetLastError() code.
    static std::shared_ptr<CommDevice> open(const std::string& name, int& error);
    ~CommDevice() override;

    int writeDcb(const Dcb& dcb) override;
    int setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
    int setTimeouts(const CommTimeouts& timeouts) override;
    int setEventMask(std::uint32_t mask) override;
    int escape(EscapeFunction function) override;
    int modemStatus(std::uint32_t& bits) override;
    int clearErrors(CommStatus& status) override;
    int read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override;
    int write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
              std::uint32_t timeoutMs, const WaitEvent* stop, bool all) override;
    int waitEvent(std::uint32_t& events, const WaitEvent& stop) override;
    void close() override;

    /// The settings the driver holds now, for checks that read them back.
    int readDcb(Dcb& dcb);

  private:
    class Call;  // admits a call while the device is open; close() waits for it to leave

    /// How an overlapped request ended.
    struct Outcome {
        int error = 0;
        DWORD transferred = 0;
        bool completed = false;  // false: cancelled by timeout, stop or close
    };

    explicit CommDevice(HANDLE handle);
    int setUp();
    /// 0 when a request completed at once, otherwise GetLastError() (ERROR_IO_PENDING: it runs).
    static DWORD startResult(BOOL started);
    /// Waits for an overlapped request whose start gave `startError`; see write() above.
    Outcome finish(OVERLAPPED& request, DWORD startError, const WaitEvent* stop,
                   std::uint32_t timeoutMs);
    /// ClearCommError into `status`.
    int queryStatus(CommStatus& status);
    void keepErrors(std::uint32_t errors);
    int takeUnreportedBytes(std::uint32_t& events);
    /// 0 when `ok`, otherwise GetLastError().
    static int result(BOOL ok);

    const HANDLE handle_;
    WaitEvent closing_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    bool released_ = false;
    int calls_ = 0;
    std::uint32_t pendingErrors_ = 0;  // cleared by a read, not yet reported
    std::uint32_t mask_ = 0;
    std::uint32_t announced_ = 0;  // input-queue bytes an EV_RXCHAR announced, not yet read
};

std::shared_ptr<Device> openCommDevice(const std::string& name, int& error);

}  // namespace comm::win32
