// comm::SerialPort: one serial port, its line settings, its event monitor and transmit worker.
//
// Use: set the properties, openPort(), transfer bytes, react to the events, closePort().
// Every call and every event handler runs on the main thread; the workers hand their
// notifications to the main thread through the comm::MainThread given at construction.
// Errors are raised as comm::CommError; a closed port is no error for transfers (they give 0
// or false).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "comm/device.h"
#include "comm/line_types.h"
#include "comm/main_thread.h"
#include "comm/option_groups.h"
#include "comm/wait_event.h"

namespace comm {

class EventMonitor;
class TransmitWorker;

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

class SerialPort {
  public:
    using NotifyHandler = std::function<void(SerialPort& sender)>;
    using RxCharHandler = std::function<void(SerialPort& sender, std::int32_t count)>;
    using ErrorHandler = std::function<void(SerialPort& sender, std::int32_t errors)>;

    explicit SerialPort(MainThread& mainThread);
    /// Closes the port (raising onClose unless beginTeardown() was called), ends every hand-off
    /// still pending and joins the workers, which by then end at once.
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Lifecycle.
    /// Opens and configures the device, starts the workers, raises onOpen.
    void openPort();
    /// Stops the workers (without waiting for them), closes the device, raises onClose.
    void closePort();
    bool isPortOpen() const { return device_ != nullptr; }
    /// The owner is being torn down: closing the port from now on raises no onClose.
    void beginTeardown() { destroying_ = true; }
    /// Opens the port when autoOpen is set; the place to call it is after the settings have
    /// been loaded.
    void loaded();

    // Lines.
    void setRtsLine(bool on);
    /// Line 1 CTS, 2 DSR, 3 ring, 4 RLSD; any other number reads false. Closed port: false.
    bool readModemLine(std::int32_t line);

    // Transfer.
    std::int32_t writeBytes(const std::uint8_t* data, std::int32_t count);
    std::int32_t readBytes(std::uint8_t* buffer, std::int32_t count);
    bool writeByte(std::uint8_t value);
    bool readByte(std::uint8_t& value);
    void readStatus(CommStatus& status);
    std::int32_t inQueueCount();

    // Dispatch on the main thread (called by the workers' hand-offs).
    virtual void handleRxChar();
    virtual void handleEvents(std::uint32_t events);
    bool checkLineErrors();

    // Settings that need a closed port.
    const std::string& deviceName() const { return deviceName_; }
    void setDeviceName(const std::string& name);
    std::int32_t portNum() const { return portNum_; }
    void setPortNum(std::int32_t number);
    LineEvents monitorEvents() const { return monitorEvents_; }
    void setMonitorEvents(LineEvents events);
    bool directWrite() const { return directWrite_; }
    void setDirectWrite(bool direct);
    bool updateDcb() const { return updateDcb_; }
    void setUpdateDcb(bool update);
    Buffers& buffers() { return buffers_; }
    void setBuffers(const Buffers& source);

    // Line settings: reach an open device at once.
    Baudrate baudrate() const { return baudrate_; }
    void setBaudrate(Baudrate rate);
    std::int32_t userBaudrate() const { return userBaudrate_; }
    void setUserBaudrate(std::int32_t rate);
    Parity parity() const { return parity_; }
    void setParity(Parity parity);
    bool parityCheck() const { return parityCheck_; }
    void setParityCheck(bool check);
    DataBits dataBits() const { return dataBits_; }
    void setDataBits(DataBits bits);
    StopBits stopBits() const { return stopBits_; }
    void setStopBits(StopBits bits);
    CommOptions options() const { return options_; }
    void setOptions(CommOptions options);
    FlowControl& flowControl() { return flowControl_; }
    void setFlowControl(const FlowControl& source) { flowControl_.assign(source); }
    EventChars& eventChars() { return eventChars_; }
    void setEventChars(const EventChars& source) { eventChars_.assign(source); }

    // Other settings.
    bool autoOpen() const { return autoOpen_; }
    void setAutoOpen(bool open) { autoOpen_ = open; }
    ThreadPriority eventPriority() const { return eventPriority_; }
    void setEventPriority(ThreadPriority priority);
    ThreadPriority writePriority() const { return writePriority_; }
    void setWritePriority(ThreadPriority priority);

    /// The device control block that the current settings give.
    Dcb buildDcb() const;
    /// The OS event mask last computed by openPort().
    std::uint32_t eventMask() const { return eventMask_; }
    /// deviceName with portNum substituted.
    std::string formattedDeviceName() const;

    /// Replaces how device names are opened (default: comm::openDevice). Closed port only.
    void setDeviceOpener(DeviceOpener opener);

    // Events, all raised on the main thread with this port as sender.
    void onOpen(NotifyHandler handler) { onOpen_ = std::move(handler); }
    void onClose(NotifyHandler handler) { onClose_ = std::move(handler); }
    void onCts(NotifyHandler handler) { onCts_ = std::move(handler); }
    void onDsr(NotifyHandler handler) { onDsr_ = std::move(handler); }
    void onRlsd(NotifyHandler handler) { onRlsd_ = std::move(handler); }
    void onRing(NotifyHandler handler) { onRing_ = std::move(handler); }
    void onBreak(NotifyHandler handler) { onBreak_ = std::move(handler); }
    void onError(ErrorHandler handler) { onError_ = std::move(handler); }
    void onRxChar(RxCharHandler handler) { onRxChar_ = std::move(handler); }
    void onRxFlag(NotifyHandler handler) { onRxFlag_ = std::move(handler); }
    void onTxEmpty(NotifyHandler handler) { onTxEmpty_ = std::move(handler); }
    void onPErr(NotifyHandler handler) { onPErr_ = std::move(handler); }
    void onRx80Full(NotifyHandler handler) { onRx80Full_ = std::move(handler); }
    void onEvent1(NotifyHandler handler) { onEvent1_ = std::move(handler); }
    void onEvent2(NotifyHandler handler) { onEvent2_ = std::move(handler); }

  protected:
    virtual void openDevice();
    virtual void startWorkers();

    void lockTx() { txLock_.lock(); }
    void unlockTx() { txLock_.unlock(); }
    void lockRx() { rxLock_.lock(); }
    void unlockRx() { rxLock_.unlock(); }
    void checkPortClosed() const;

  private:
    void closeDevice();
    void stopWorkers();
    void reapWorkers();
    void applyLineSettings();
    void applyBufferSizes();
    void applyTimeouts();
    void applyEventMask();
    void escapeLine(EscapeFunction function);
    void doOpen();
    void doClose();
    template <typename T>
    void setLineSetting(T& field, T value);

    MainThread& mainThread_;
    std::shared_ptr<HandOffGate> gate_;
    DeviceOpener opener_;
    std::shared_ptr<Device> device_;
    std::recursive_mutex txLock_;
    std::recursive_mutex rxLock_;
    std::shared_ptr<EventMonitor> eventMonitor_;
    std::shared_ptr<TransmitWorker> transmitWorker_;
    // Workers asked to stop but not yet joined; joined once finished, or at destruction.
    std::vector<std::shared_ptr<EventMonitor>> stoppedMonitors_;
    std::vector<std::shared_ptr<TransmitWorker>> stoppedTransmitters_;
    std::uint32_t eventMask_ = 0;
    bool destroying_ = false;

    bool autoOpen_ = false;
    std::int32_t portNum_ = 0;
    std::string deviceName_ = "COM%d";
    LineEvents monitorEvents_{LineEvent::Error, LineEvent::RxChar, LineEvent::TxEmpty};
    Buffers buffers_;
    ThreadPriority eventPriority_ = ThreadPriority::Normal;
    ThreadPriority writePriority_ = ThreadPriority::Highest;
    bool directWrite_ = false;
    Baudrate baudrate_ = Baudrate::Br1200;
    Parity parity_ = Parity::None;
    bool parityCheck_ = false;
    DataBits dataBits_ = DataBits::Eight;
    StopBits stopBits_ = StopBits::One;
    CommOptions options_;
    FlowControl flowControl_;
    EventChars eventChars_;
    bool updateDcb_ = true;
    std::int32_t userBaudrate_ = 0;

    NotifyHandler onOpen_, onClose_, onCts_, onDsr_, onRlsd_, onRing_, onBreak_;
    ErrorHandler onError_;
    RxCharHandler onRxChar_;
    NotifyHandler onRxFlag_, onTxEmpty_, onPErr_, onRx80Full_, onEvent1_, onEvent2_;
};

}  // namespace comm
