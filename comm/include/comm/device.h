// The device interface: everything the port component needs from a serial device. The
// component never talks to termios, ioctl or sockets itself; each backend (local tty,
// RFC 2217 over TCP, in-process fakes for tests) implements this interface in its own files.
//
// Every call returns an OS error code: 0 for success, otherwise an errno value whose text
// comm::systemErrorText() gives. Calls may come from several threads at once (the main
// thread, the event monitor and the transmit worker); a backend makes that safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "comm/line_types.h"
#include "comm/wait_event.h"

namespace comm {

class Device {
  public:
    virtual ~Device() = default;

    /// Writes the complete line settings.
    virtual int writeDcb(const Dcb& dcb) = 0;
    /// Sizes the input and output queues where the device has such a notion.
    virtual int setupQueues(std::uint32_t inSize, std::uint32_t outSize) = 0;
    virtual int setTimeouts(const CommTimeouts& timeouts) = 0;
    /// The EV_ bits that waitEvent() reports.
    virtual int setEventMask(std::uint32_t mask) = 0;
    /// Drives RTS or DTR. A device without modem lines does nothing and succeeds.
    virtual int escape(EscapeFunction function) = 0;
    /// MS_ bits of the modem lines; 0 for a device without modem lines.
    virtual int modemStatus(std::uint32_t& bits) = 0;
    /// When the backend learned the present modem status, in comm::traceNow() time, where it
    /// learns it on a thread of its own (a network backend, from a notification); 0 where the
    /// caller's own time of asking is as good. For the trace.
    virtual std::int64_t modemStatusTime() { return 0; }
    /// Reads and clears the line-error bits and reads the queue status.
    virtual int clearErrors(CommStatus& status) = 0;

    /// Non-blocking read of what the input queue holds, up to buffer.size() bytes. The port's
    /// event monitor calls it on its own thread as bytes arrive, the user's reads on theirs.
    virtual int read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) = 0;

    /// Hands bytes to the device. Blocks until at least one byte has been taken (the worker
    /// calls it again for the rest) or, with `all` set, until every byte has been taken;
    /// in any case at most timeoutMs (WaitEvent::kInfinite: no limit), and it returns at once
    /// when `stop` (may be null) is signalled or the device is closed. bytesWritten says how
    /// many bytes the device took, also when the call ends early; a request never outlives
    /// the call, so the buffer is free again on return.
    virtual int write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
                      std::uint32_t timeoutMs, const WaitEvent* stop, bool all) = 0;

    /// Blocks until one of the masked events occurs (events != 0) or `stop` is signalled or
    /// the device is closed (events == 0). Every wait on one open device passes the same
    /// `stop`, alive until the device is closed (a backend may register it once). An error means
    /// the device failed; the caller paces its retries. kDeviceGone means the device is gone for
    /// good (a tty that hung up, an adapter that was unplugged, a network peer that went away): the
    /// backend returns it from then on, here and from the later calls that need the device; the
    /// port reports it once (SerialPort::onDeviceLost) and its workers stop using the device until
    /// it is closed.
    virtual int waitEvent(std::uint32_t& events, const WaitEvent& stop) = 0;

    /// Closes the device. Ends every wait and write in progress on other threads, waits
    /// until they have left the device, discards output the device has not sent yet (a close
    /// never waits for the line to drain), then releases it, so the same device can be opened
    /// again at once. Later calls fail with EBADF.
    virtual void close() = 0;
};

/// The codes that every backend returns alike for the same condition, in the OS's own numbering
/// so that the system's text for them reads right: ENODEV, EBADF and EINVAL on Linux;
/// ERROR_DEV_NOT_EXIST, ERROR_INVALID_HANDLE and ERROR_INVALID_PARAMETER on Windows.
/// Gone for good (see Device::waitEvent).
extern const int kDeviceGone;
/// Called after close().
extern const int kDeviceClosed;
/// An argument the device cannot take.
extern const int kDeviceBadArgument;

/// Opens a device by name; on failure returns null and sets `error` to the OS code, or raises
/// CommError (kind Open) itself when it can say more about the failure than the code.
using DeviceOpener = std::function<std::shared_ptr<Device>(const std::string& name, int& error)>;

/// The default opener: "rfc2217://host:port" (scheme in any case) selects the network backend,
/// which raises CommError with the reason on failure; any other name is a local tty path.
std::shared_ptr<Device> openDevice(const std::string& name, int& error);

/// The system's text for an OS error code, without trailing blanks, line breaks and full stops.
std::string systemErrorText(int code);

}  // namespace comm
