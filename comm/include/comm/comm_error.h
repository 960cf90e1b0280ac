// The one exception type of the port component.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace comm {

/// What failed, so that callers act on the kind instead of parsing the message text.
enum class CommErrorKind : std::uint8_t {
    Open,         ///< "Unable to open specified device …"
    DeviceName,   ///< the device name pattern is not valid
    PortOpen,     ///< a setting that needs a closed port was changed on an open one
    Settings,     ///< line settings, queue sizes, timeouts or event mask refused
    LineControl,  ///< RTS/DTR could not be driven, modem lines could not be read, or RTS is
                  ///< under flow control
    Status,       ///< the line status could not be read
    Read,         ///< a read failed
    Write,        ///< a write failed
    OutputFull,   ///< the transmit buffer had no room within the write timeout
    Other,        ///< anything else (e.g. raised by an application handler)
};

class CommError : public std::runtime_error {
  public:
    explicit CommError(const std::string& message, CommErrorKind kind = CommErrorKind::Other,
                       int osError = 0)
        : std::runtime_error(message), kind_(kind), osError_(osError) {}

    CommErrorKind kind() const noexcept { return kind_; }
    /// The OS error code behind the failure (errno on POSIX, GetLastError on Windows); 0 when
    /// the failure did not come from the OS.
    int osError() const noexcept { return osError_; }

  private:
    CommErrorKind kind_;
    int osError_;
};

/// Raises CommError of `kind` with `format` filled by the OS code (the first "%d") and its
/// system text (the "%s" that follows); extra leading "%s" placeholders take `args` in order.
/// A format without placeholders becomes the message unchanged.
[[noreturn]] void raiseCommError(CommErrorKind kind, const std::string& format, int osError);
[[noreturn]] void raiseCommError(CommErrorKind kind, const std::string& format,
                                 const std::string& firstArg, int osError);

}  // namespace comm
