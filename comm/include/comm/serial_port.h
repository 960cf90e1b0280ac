// comm::SerialPort: one serial port, its line settings, its event monitor and transmit worker.
//
// Use: set the properties, openPort(), transfer bytes, react to the events, closePort().
// Threads: every call belongs to the thread that owns the port (the main thread), except the
// reads and status queries (readBytes, readByte, readStatus, inQueueCount), which any thread may
// call; closePort() waits for reads in progress. Every event handler runs on the main thread:
// the workers hand their events to it through the comm::MainThread given at construction.
// Blocking: no call waits for the line, except a queued write waiting for room in the transmit
// buffer (at most Buffers::writeTimeout) and a direct write (at most Buffers::readTimeout).
// Errors are raised as comm::CommError (kind() says what failed); a closed port is no error for
// transfers (they give 0 or false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "comm/device.h"
#include "comm/line_types.h"
#include "comm/main_thread.h"
#include "comm/option_groups.h"
#include "comm/trace.h"

namespace comm {

class PortDispatch;

/// Priority of a worker thread. The workers map it onto the OS as well as it allows; a refusal
/// to raise a priority is not an error.
enum class ThreadPriority : std::uint8_t {
    Idle,
    Lowest,
    Lower,
    Normal,
    Higher,
    Highest,
    TimeCritical
};

/// The modem status lines, numbered as readModemLine(std::int32_t) takes them.
enum class ModemLine : std::int32_t { Cts = 1, Dsr = 2, Ring = 3, Rlsd = 4 };

class SerialPort {
  public:
    using NotifyHandler = std::function<void(SerialPort& sender)>;
    using RxCharHandler = std::function<void(SerialPort& sender, std::int32_t count)>;
    using ErrorHandler = std::function<void(SerialPort& sender, std::int32_t errors)>;

    /// Closed, with the default settings. Throws nothing.
    explicit SerialPort(MainThread& mainThread);
    /// Closes the port (raising onClose unless beginTeardown() was called) and joins the
    /// workers. May run inside one of this port's own handlers: the hand-off that called the
    /// handler touches nothing of the port afterwards. Errors of the close are reported
    /// through MainThread::report, never thrown.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // ---- Lifecycle (main thread) ----
    /// Opens and configures the device, starts the workers, raises onOpen. Throws CommError
    /// (Open, DeviceName, Settings, PortOpen when already open); the port stays closed then.
    /// Blocks only as long as the device's open does.
    void openPort();
    /// Stops the workers (without waiting for them), discards the bytes still queued both
    /// ways, closes the device, raises onClose. Waits for reads in progress on other threads.
    /// Throws only what the onClose handler throws; the port is closed by then.
    void closePort();
    /// Throws nothing.
    bool isPortOpen() const;
    /// The owner is being torn down: closing the port from now on raises no onClose.
    void beginTeardown();
    /// Opens the port when autoOpen is set (as openPort). The place to call it is after the
    /// settings have been loaded.
    void loaded();

    // ---- Lines (main thread; closed port: no effect, no error) ----
    /// Raises or lowers RTS. Throws CommError (LineControl) when RTS is under handshake or
    /// toggle control (also on a closed port) or the device refuses.
    void setRtsLine(bool on);
    /// Line 1 CTS, 2 DSR, 3 ring, 4 RLSD; any other number reads false. Closed port: false.
    /// Throws CommError (LineControl) when the device cannot say.
    bool readModemLine(std::int32_t line);
    /// The same, by name.
    bool readModemLine(ModemLine line) { return readModemLine(static_cast<std::int32_t>(line)); }

    // ---- Transfer ----
    /// The thread that opened the port, only. Queued: copies the bytes into the transmit buffer
    /// and returns count; sleeps until there is room, at most Buffers::writeTimeout, then throws
    /// CommError (OutputFull) and queues nothing. Direct: writes and waits at most
    /// Buffers::readTimeout; returns what the device took. Throws CommError (Write) when the
    /// device refuses, and when called from another thread (writes would interleave on the
    /// wire and race closePort).
    std::int32_t writeBytes(const std::uint8_t* data, std::int32_t count);
    std::int32_t writeBytes(std::span<const std::uint8_t> data);
    /// Any thread. Copies up to count received bytes (input queue first, then what the device
    /// holds); never waits for bytes to arrive. Throws CommError (Read) when the device fails.
    std::int32_t readBytes(std::uint8_t* buffer, std::int32_t count);
    std::int32_t readBytes(std::span<std::uint8_t> buffer);
    /// Main thread. writeBytes of one byte; true when it was taken.
    bool writeByte(std::uint8_t value);
    /// Any thread. readBytes of one byte; false (value unchanged) when none is waiting.
    bool readByte(std::uint8_t& value);
    /// Any thread. Reads and clears the line errors (also those that an inQueueCount() read
    /// since the last status query) and the queue counts; the input count is the input queue
    /// plus the device's. Throws CommError (Status). Closed port: all zero.
    void readStatus(CommStatus& status);
    /// Any thread. Bytes waiting: the input queue plus the device's. Keeps the line errors it
    /// reads for the next readStatus() or onError. Throws CommError (Status). Closed port: 0.
    std::int32_t inQueueCount();

    // ---- Settings that need a closed port (main thread; setters throw CommError PortOpen
    // on an open port and change nothing) ----
    const std::string& deviceName() const;
    void setDeviceName(const std::string& name);
    std::int32_t portNum() const;
    /// Also throws std::out_of_range for a negative number.
    void setPortNum(std::int32_t number);
    LineEvents monitorEvents() const;
    void setMonitorEvents(LineEvents events);
    bool directWrite() const;
    void setDirectWrite(bool direct);
    bool updateDcb() const;
    void setUpdateDcb(bool update);
    /// Changing readSize or writeSize through this on an open port throws CommError (PortOpen)
    /// and keeps the value for the next open; the timeouts may change at any time.
    Buffers& buffers();
    void setBuffers(const Buffers& source);
    /// Replaces how device names are opened (default: comm::openDevice).
    void setDeviceOpener(DeviceOpener opener);
    /// How device names are opened: what setDeviceOpener set (default comm::openDevice); for
    /// a second port that is to open the same names the same way.
    DeviceOpener deviceOpener() const;
    /// Starts (or with null ends) the trace: from now on the port stamps what it observes and
    /// records it into `sink` from its threads: line changes and received bytes when the event
    /// monitor sees them, RTS and DTR as the device call is made (kept when it succeeds), sent
    /// bytes when the device has taken them, line errors when the port reads them, open and close.
    /// On an open port the input lines' present levels are recorded at once. Main thread.
    void setTrace(std::shared_ptr<TraceSink> sink);

    // ---- Line settings (main thread): reach an open device at once; the setters throw
    // CommError (Settings) when the device refuses, keeping the new value ----
    Baudrate baudrate() const;
    void setBaudrate(Baudrate rate);
    std::int32_t userBaudrate() const;
    void setUserBaudrate(std::int32_t rate);
    Parity parity() const;
    void setParity(Parity parity);
    bool parityCheck() const;
    void setParityCheck(bool check);
    DataBits dataBits() const;
    void setDataBits(DataBits bits);
    StopBits stopBits() const;
    void setStopBits(StopBits bits);
    CommOptions options() const;
    void setOptions(CommOptions options);
    FlowControl& flowControl();
    void setFlowControl(const FlowControl& source);
    EventChars& eventChars();
    void setEventChars(const EventChars& source);

    // ---- Other settings (main thread; throw nothing) ----
    bool autoOpen() const;
    void setAutoOpen(bool open);
    ThreadPriority eventPriority() const;
    /// Applies at once to a running monitor, also one that has only just been started.
    void setEventPriority(ThreadPriority priority);
    ThreadPriority writePriority() const;
    void setWritePriority(ThreadPriority priority);

    /// The device control block that the current settings give. Throws nothing.
    Dcb buildDcb() const;
    /// The OS event mask last computed by openPort(). Throws nothing.
    std::uint32_t eventMask() const;
    /// deviceName with portNum substituted. Throws CommError (DeviceName) for a bad pattern.
    std::string formattedDeviceName() const;

    // ---- Events (main thread), all raised on the main thread with this port as sender. A
    // handler may call any of the port's operations, close or destroy the port included ----
    void onOpen(NotifyHandler handler);
    void onClose(NotifyHandler handler);
    void onCts(NotifyHandler handler);
    void onDsr(NotifyHandler handler);
    void onRlsd(NotifyHandler handler);
    void onRing(NotifyHandler handler);
    void onBreak(NotifyHandler handler);
    void onError(ErrorHandler handler);
    /// count: the bytes in the input queue when the handler runs. Bytes it leaves there count
    /// again in the next onRxChar.
    void onRxChar(RxCharHandler handler);
    void onRxFlag(NotifyHandler handler);
    void onTxEmpty(NotifyHandler handler);
    void onPErr(NotifyHandler handler);
    void onRx80Full(NotifyHandler handler);
    void onEvent1(NotifyHandler handler);
    void onEvent2(NotifyHandler handler);
    /// The device is gone for good (tty hung up, adapter unplugged, network peer gone):
    /// raised once per open, after the bytes that arrived before. The port stays open until
    /// the application closes it; its workers stop using the device meanwhile.
    void onDeviceLost(NotifyHandler handler);

  private:
    friend class PortDispatch;

    void openDevice();
    void startWorkers();
    void checkPortClosed() const;
    void closeDevice();
    void stopWorkers();
    void reapWorkers();
    void applyLineSettings();
    void applyBufferSizes();
    void applyTimeouts();
    void applyEventMask();
    void traceOpened();
    void escapeLine(EscapeFunction function);
    void doOpen();
    void doClose();
    template <typename T>
    void setLineSetting(T& field, T value);
    void readStatusLocked(CommStatus& status);
    /// Main thread: bytes in the input queue, the count of onRxChar.
    std::size_t receivedCount() const;
    /// Main thread: reads the line errors and raises onError when there are any.
    bool checkLineErrors();

    struct State;  // everything the port keeps: serial_port_state.h
    std::unique_ptr<State> state_;
};

}  // namespace comm
