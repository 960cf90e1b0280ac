// The port's settings, line configuration and lifecycle.
#include "comm/serial_port.h"

#include <algorithm>

#include "comm/comm_error.h"
#include "device_name.h"
#include "event_monitor.h"
#include "port_dispatch.h"
#include "port_session.h"
#include "receive_queue.h"
#include "trace_tap.h"
#include "transmit_worker.h"

namespace comm {

namespace {
const char* const kPortOpenMessage = "Can't perform this operation while port is open";
}

SerialPort::SerialPort(MainThread& mainThread)
    : mainThread_(mainThread),
      gate_(std::make_shared<HandOffGate>(mainThread)),
      opener_(&comm::openDevice),
      traceTap_(std::make_shared<TraceTap>()) {
    buffers_.setOnChange([this](OptionGroup&) { checkPortClosed(); });
    eventChars_.setOnChange([this](OptionGroup&) { applyLineSettings(); });
    flowControl_.setOnChange([this](OptionGroup&) { applyLineSettings(); });
}

SerialPort::~SerialPort() {
    try {
        closePort();
    } catch (...) {
        mainThread_.report(std::current_exception(), this);
    }
    // A hand-off that is running a handler of this port right now (the port is being
    // destroyed from inside it) sees this and leaves the port alone from here on.
    if (session_)
        session_->current = false;
    // From here no hand-off runs any more: workers waiting in one are released, and with their
    // stop requested and the device closed they end at once.
    gate_->close();
    for (auto& monitor : stoppedMonitors_)
        monitor->join();
    for (auto& transmitter : stoppedTransmitters_)
        transmitter->join();
}

// ---- lifecycle ----------------------------------------------------------------------------

void SerialPort::openPort() {
    checkPortClosed();
    ownerThread_ = std::this_thread::get_id();
    reapWorkers();
    // Events of the previous open that have not been delivered yet are dropped from here on.
    if (session_)
        session_->current = false;
    session_ = std::make_shared<PortSession>();
    session_->trace = traceTap_;
    openDevice();
    if (!isPortOpen())
        return;
    try {
        applyLineSettings();
        applyBufferSizes();
        applyTimeouts();
        applyEventMask();
        traceOpened();
        startWorkers();
    } catch (...) {
        stopWorkers();
        closeDevice();
        throw;
    }
    doOpen();
}

void SerialPort::closePort() {
    if (!isPortOpen())
        return;
    stopWorkers();
    closeDevice();
    traceTap_->record(TraceKind::Closed);
    reapWorkers();
    doClose();
}

void SerialPort::loaded() {
    if (autoOpen_)
        openPort();
}

void SerialPort::openDevice() {
    const std::string name = formattedDeviceName();
    int error = 0;
    std::shared_ptr<Device> device = opener_(name, error);
    if (!device)
        raiseCommError(CommErrorKind::Open, "Unable to open specified device %s (%d), %s", name,
                       error);
    std::lock_guard lock(rxLock_);
    device_ = std::move(device);
    rxQueue_ =
        std::make_shared<ReceiveQueue>(static_cast<std::size_t>(buffers_.readSize()), traceTap_);
    heldLineErrors_ = 0;
}

// Waits for reads on other threads to leave, then takes the device and the input queue away
// from them: the bytes still queued are discarded, and the next open starts empty.
void SerialPort::closeDevice() {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(rxLock_);
        device = std::move(device_);
        device_.reset();
        rxQueue_.reset();
        heldLineErrors_ = 0;
    }
    if (device)
        device->close();
}

void SerialPort::startWorkers() {
    if (eventMask_ != 0) {
        eventMonitor_ = std::make_shared<EventMonitor>(*this, device_, rxQueue_, gate_, session_,
                                                       (eventMask_ & EV_RXCHAR) != 0);
        eventMonitor_->start(eventPriority_);
    }
    if (!directWrite_) {
        transmitWorker_ =
            std::make_shared<TransmitWorker>(*this, device_, gate_, session_, buffers_.writeSize());
        transmitWorker_->start(writePriority_);
    }
}

void SerialPort::stopWorkers() {
    if (eventMonitor_) {
        eventMonitor_->requestStop();
        stoppedMonitors_.push_back(std::move(eventMonitor_));
        eventMonitor_.reset();
    }
    if (transmitWorker_) {
        transmitWorker_->requestStop();
        stoppedTransmitters_.push_back(std::move(transmitWorker_));
        transmitWorker_.reset();
    }
}

void SerialPort::reapWorkers() {
    const auto reap = [](auto& workers) {
        std::erase_if(workers, [](const auto& worker) {
            if (!worker->finished())
                return false;
            worker->join();
            return true;
        });
    };
    reap(stoppedMonitors_);
    reap(stoppedTransmitters_);
}

void SerialPort::doOpen() {
    if (!onOpen_)
        return;
    // Copied: the handler may replace itself, or destroy the port, while it runs.
    const NotifyHandler notify = onOpen_;
    MainThread& mainThread = mainThread_;
    try {
        notify(*this);
    } catch (...) {
        mainThread.report(std::current_exception(), this);
    }
}

void SerialPort::doClose() {
    if (!onClose_ || destroying_)
        return;
    const NotifyHandler notify = onClose_;
    notify(*this);
}

void SerialPort::checkPortClosed() const {
    if (isPortOpen())
        throw CommError(kPortOpenMessage, CommErrorKind::PortOpen);
}

// ---- line configuration -------------------------------------------------------------------

Dcb SerialPort::buildDcb() const {
    Dcb dcb;
    dcb.baudRate = baudrate_ == Baudrate::User ? static_cast<std::uint32_t>(userBaudrate_)
                                               : baudrateValue(baudrate_);
    std::uint32_t flags = kDcbBinary;
    if (parityCheck_)
        flags |= kDcbParity;
    if (flowControl_.outCtsFlow())
        flags |= kDcbOutxCtsFlow;
    if (flowControl_.outDsrFlow())
        flags |= kDcbOutxDsrFlow;
    static constexpr std::uint32_t kDtrFlags[] = {0, kDcbDtrEnable, kDcbDtrHandshake};
    flags |= kDtrFlags[static_cast<unsigned>(flowControl_.controlDtr())];
    if (flowControl_.dsrSensitivity())
        flags |= kDcbDsrSensitivity;
    if (flowControl_.txContinueOnXoff())
        flags |= kDcbTxContinueOnXoff;
    if (flowControl_.xonXoffOut())
        flags |= kDcbOutX;
    if (flowControl_.xonXoffIn())
        flags |= kDcbInX;
    if (options_.contains(CommOption::ErrorChar))
        flags |= kDcbErrorChar;
    if (options_.contains(CommOption::NullStrip))
        flags |= kDcbNull;
    static constexpr std::uint32_t kRtsFlags[] = {0, kDcbRtsEnable, kDcbRtsHandshake,
                                                  kDcbRtsToggle};
    flags |= kRtsFlags[static_cast<unsigned>(flowControl_.controlRts())];
    dcb.flags = flags;
    const auto limit = static_cast<std::uint16_t>(std::min(buffers_.readSize() / 4, 1024));
    dcb.xonLim = limit;
    dcb.xoffLim = limit;
    dcb.byteSize = static_cast<std::uint8_t>(4 + static_cast<unsigned>(dataBits_));
    dcb.parity = static_cast<std::uint8_t>(parity_);
    dcb.stopBits = static_cast<std::uint8_t>(stopBits_);
    dcb.xonChar = eventChars_.xonChar();
    dcb.xoffChar = eventChars_.xoffChar();
    dcb.errorChar = eventChars_.errorChar();
    dcb.eofChar = eventChars_.eofChar();
    dcb.evtChar = eventChars_.eventChar();
    return dcb;
}

void SerialPort::applyLineSettings() {
    if (!isPortOpen() || !updateDcb_)
        return;
    if (int error = device_->writeDcb(buildDcb()))
        raiseCommError(CommErrorKind::Settings, "Error writing dcb (%d), %s", error);
}

void SerialPort::applyBufferSizes() {
    if (!isPortOpen())
        return;
    if (int error = device_->setupQueues(static_cast<std::uint32_t>(buffers_.readSize()),
                                         static_cast<std::uint32_t>(buffers_.writeSize())))
        raiseCommError(CommErrorKind::Settings, "Error initializing buffers (%d), %s", error);
}

void SerialPort::applyTimeouts() {
    // Every read returns at once with what the input queue holds; writes have no OS timeout.
    CommTimeouts timeouts;
    timeouts.readInterval = kMaxTimeout;
    if (int error = device_->setTimeouts(timeouts))
        raiseCommError(CommErrorKind::Settings, "Error setting timeouts (%d), %s", error);
}

void SerialPort::applyEventMask() {
    std::uint32_t mask = 0;
    for (int i = 0; i < kLineEventCount; ++i) {
        const auto event = static_cast<LineEvent>(i);
        if (monitorEvents_.contains(event))
            mask |= eventBit(event);
    }
    // With the transmit worker in use, the worker reports the drained queue itself.
    if (!directWrite_)
        mask &= ~EV_TXEMPTY;
    eventMask_ = mask;
    if (!isPortOpen())
        return;
    if (int error = device_->setEventMask(mask))
        raiseCommError(CommErrorKind::Settings, " Error setting EventMask (%d), %s", error);
}

std::string SerialPort::formattedDeviceName() const {
    return formatDeviceName(deviceName_, portNum_);
}

// ---- lines --------------------------------------------------------------------------------

void SerialPort::setRtsLine(bool on) {
    const RtsControl control = flowControl_.controlRts();
    if (control == RtsControl::Handshake || control == RtsControl::Toggle)
        throw CommError(
            "RTS line updates not allowed when flowcontrol is set to Handshake or Toggle.",
            CommErrorKind::LineControl);
    escapeLine(on ? EscapeFunction::SetRts : EscapeFunction::ClearRts);
}

void SerialPort::escapeLine(EscapeFunction function) {
    if (!isPortOpen())
        return;
    const std::int64_t calledAt = traceTap_->on() ? traceNow() : 0;
    if (int error = device_->escape(function))
        raiseCommError(CommErrorKind::LineControl, "Error calling comm function (%d), %s", error);
    traceTap_->recordEscape(function, calledAt);
}

// ---- trace --------------------------------------------------------------------------------

void SerialPort::setTrace(std::shared_ptr<TraceSink> sink) {
    traceTap_->setSink(std::move(sink));
    std::uint32_t status = 0;
    if (isPortOpen() && device_->modemStatus(status) == 0)
        traceTap_->recordModemStatus(status);
}

// The port is open and its lines are set: RTS and DTR stand where the DCB put them.
void SerialPort::traceOpened() {
    if (!traceTap_->on())
        return;
    traceTap_->record(TraceKind::Opened);
    if (flowControl_.controlRts() == RtsControl::Disabled ||
        flowControl_.controlRts() == RtsControl::Enabled)
        traceTap_->record(TraceKind::Rts, flowControl_.controlRts() == RtsControl::Enabled);
    if (flowControl_.controlDtr() != DtrControl::Handshake)
        traceTap_->record(TraceKind::Dtr, flowControl_.controlDtr() == DtrControl::Enabled);
}

bool SerialPort::readModemLine(std::int32_t line) {
    static constexpr std::uint32_t kLineBits[] = {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON};
    std::uint32_t status = 0;
    if (isPortOpen()) {
        if (int error = device_->modemStatus(status))
            raiseCommError(CommErrorKind::LineControl, "Error reading modem state (%d), %s", error);
    }
    if (line < 1 || line > 4)
        return false;
    return (status & kLineBits[line - 1]) != 0;
}

// ---- property writes ----------------------------------------------------------------------

void SerialPort::setDeviceName(const std::string& name) {
    checkPortClosed();
    deviceName_ = name;
}

void SerialPort::setPortNum(std::int32_t number) {
    checkPortClosed();
    if (number < 0)
        throw std::out_of_range("The port number must not be negative");
    portNum_ = number;
}

void SerialPort::setMonitorEvents(LineEvents events) {
    checkPortClosed();
    monitorEvents_ = events;
}

void SerialPort::setDirectWrite(bool direct) {
    checkPortClosed();
    directWrite_ = direct;
}

void SerialPort::setUpdateDcb(bool update) {
    checkPortClosed();
    updateDcb_ = update;
}

void SerialPort::setBuffers(const Buffers& source) {
    checkPortClosed();
    buffers_.assign(source);
}

void SerialPort::setDeviceOpener(DeviceOpener opener) {
    checkPortClosed();
    opener_ = std::move(opener);
}

template <typename T>
void SerialPort::setLineSetting(T& field, T value) {
    if (field == value)
        return;
    field = value;
    applyLineSettings();
}

void SerialPort::setParity(Parity parity) {
    setLineSetting(parity_, parity);
}
void SerialPort::setParityCheck(bool check) {
    setLineSetting(parityCheck_, check);
}
void SerialPort::setDataBits(DataBits bits) {
    setLineSetting(dataBits_, bits);
}
void SerialPort::setStopBits(StopBits bits) {
    setLineSetting(stopBits_, bits);
}
void SerialPort::setOptions(CommOptions options) {
    setLineSetting(options_, options);
}

void SerialPort::setBaudrate(Baudrate rate) {
    if (baudrate_ == rate)
        return;
    baudrate_ = rate;
    if (rate != Baudrate::User)
        userBaudrate_ = 0;
    applyLineSettings();
}

void SerialPort::setUserBaudrate(std::int32_t rate) {
    if (userBaudrate_ == rate)
        return;
    userBaudrate_ = rate;
    baudrate_ = Baudrate::User;
    applyLineSettings();
}

void SerialPort::setEventPriority(ThreadPriority priority) {
    if (eventPriority_ == priority)
        return;
    eventPriority_ = priority;
    if (eventMonitor_)
        eventMonitor_->setPriority(priority);
}

void SerialPort::setWritePriority(ThreadPriority priority) {
    if (writePriority_ == priority)
        return;
    writePriority_ = priority;
    if (transmitWorker_)
        transmitWorker_->setPriority(priority);
}

}  // namespace comm
