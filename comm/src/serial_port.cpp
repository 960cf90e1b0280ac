// The port's settings, line configuration and lifecycle.
#include "comm/serial_port.h"

#include "serial_port_state.h"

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
// Turns the stored settings into a configured, running port and takes it down again. Opening
// creates a fresh session, opens the device and its input queue, writes line settings, buffer
// sizes, timeouts and event mask, then starts the workers and tells the open handler; closing
// undoes this in reverse. The null state of the device pointer is what marks the port as closed.
// Settings fixed at open time refuse changes while the port is open, whereas line settings are
// stored and rewritten to the device at once. All of it shares one State object, whose receive
// lock keeps readers on other threads away from a device being swapped.
const char* const kPortOpenMessage = "Can't perform this operation while port is open";
}

// The callbacks capture this, so the port must stay at the address where it was built for as long
// as its option groups live.
SerialPort::SerialPort(MainThread& mainThread) : state_(std::make_unique<State>(mainThread)) {
    // buffers() hands out the live object, so an edit made through it bypasses setBuffers() and
    // its check; this callback makes such an edit throw while the port is open.
    state_->buffers_.setOnChange([this](OptionGroup&) { checkPortClosed(); });
    // Event characters and flow control are fields of the DCB, so a change to either rewrites the
    // whole block. While the port is closed the call does nothing and the values wait for
    // openPort().
    state_->eventChars_.setOnChange([this](OptionGroup&) { applyLineSettings(); });
    state_->flowControl_.setOnChange([this](OptionGroup&) { applyLineSettings(); });
}

// An exception leaving a destructor would end the process, so whatever the close or the close
// handler throws is reported to the main thread instead.
SerialPort::~SerialPort() {
    try {
        closePort();
    } catch (...) {
        state_->mainThread_.report(std::current_exception(), this);
    }
    // A hand-off that is running a handler of this port right now (the port is being
    // destroyed from inside it) sees this and leaves the port alone from here on.
    if (state_->session_)
        state_->session_->current = false;
    // With their stop requested and the device closed, the workers end at once. Hand-offs
    // still queued find the session no longer current and leave the port alone.
    for (auto& monitor : state_->stoppedMonitors_)
        monitor->join();
    // Unlike reapWorkers(), this joins workers that are still running, because no later call could
    // collect them.
    for (auto& transmitter : state_->stoppedTransmitters_)
        transmitter->join();
}

// ---- lifecycle ----------------------------------------------------------------------------

void SerialPort::openPort() {
    // Throws if the port is already open, before any state is touched, so a second open leaves the
    // running session intact.
    checkPortClosed();
    // writeBytes() compares its caller with this id, so the thread that opens the port is also the
    // one that must write to it.
    state_->ownerThread_ = std::this_thread::get_id();
    reapWorkers();
    // Events of the previous open that have not been delivered yet are dropped from here on.
    if (state_->session_)
        state_->session_->current = false;
    // The session has to exist before openDevice(), which hands it to the new input queue.
    state_->session_ = std::make_shared<PortSession>(*this, state_->mainThread_, state_->traceTap_);
    openDevice();
    if (!isPortOpen())
        return;
    // The device is already open here, so any failing step must undo that. The event mask has to
    // be set before startWorkers(), which reads it to decide whether a monitor is needed.
    try {
        applyLineSettings();
        applyBufferSizes();
        applyTimeouts();
        applyEventMask();
        traceOpened();
        startWorkers();
    } catch (...) {
        // Also handles a half-finished start: if the transmit worker fails to start, the event
        // monitor may already be running. stopWorkers() skips whichever worker was not created.
        stopWorkers();
        closeDevice();
        throw;
    }
    // Outside the try block, so a failing handler does not close the port again. It comes last
    // because the handler may destroy the port, after which no member may be used.
    doOpen();
}

// Closing a closed port does nothing, not even calling the handler. The workers are asked to stop
// before the device closes, and the handler runs last, when isPortOpen() is already false and the
// port may be reopened or destroyed.
void SerialPort::closePort() {
    if (!isPortOpen())
        return;
    stopWorkers();
    closeDevice();
    state_->traceTap_->record(TraceKind::Closed);
    reapWorkers();
    doClose();
}

void SerialPort::loaded() {
    if (state_->autoOpen_)
        openPort();
}

void SerialPort::openDevice() {
    const std::string name = formattedDeviceName();
    int error = 0;
    // The opener reports failure by returning null and putting the reason in error. The live
    // device and queue are replaced further down, after this check.
    std::shared_ptr<Device> device = state_->opener_(name, error);
    if (!device)
        raiseCommError(CommErrorKind::Open, "Unable to open specified device %s (%d), %s", name,
                       error);
    // Device, queue and held errors change together under the lock, so a reader on another thread
    // sees either a closed port or a complete new one.
    std::lock_guard lock(state_->rxLock_);
    state_->device_ = std::move(device);
    state_->rxQueue_ = std::make_shared<ReceiveQueue>(
        static_cast<std::size_t>(state_->buffers_.readSize()), state_->session_);
    // Line errors held from an earlier open must not be reported against this one.
    state_->heldLineErrors_ = 0;
}

// Waits for reads on other threads to leave, then takes the device and the input queue away
// from them: the bytes still queued are discarded, and the next open starts empty.
void SerialPort::closeDevice() {
    // Keeps the device alive past the locked block, so that close() runs without the receive lock
    // held. A reader waiting for the lock then gets it promptly and finds no device.
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(state_->rxLock_);
        device = std::move(state_->device_);
        state_->device_.reset();
        state_->rxQueue_.reset();
        state_->heldLineErrors_ = 0;
    }
    if (device)
        device->close();
}

void SerialPort::startWorkers() {
    // With an empty mask there is nothing to wait for, so no monitor is created. The last
    // constructor argument tells the monitor whether received characters are among the events
    // asked for.
    if (state_->eventMask_ != 0) {
        state_->eventMonitor_ =
            std::make_shared<EventMonitor>(state_->device_, state_->rxLock_, state_->rxQueue_,
                                           state_->session_, (state_->eventMask_ & EV_RXCHAR) != 0);
        state_->eventMonitor_->start(state_->eventPriority_);
    }
    // In direct mode writeBytes() calls the device itself. Otherwise it relies on this worker
    // being there for as long as the port is open.
    if (!state_->directWrite_) {
        state_->transmitWorker_ = std::make_shared<TransmitWorker>(
            state_->device_, state_->session_, state_->buffers_.writeSize());
        state_->transmitWorker_->start(state_->writePriority_);
    }
}

// Requests the stop without waiting for it. Moving the workers to the stopped lists empties the
// live pointers, so the port can be reopened with new workers while the old ones are still ending.
void SerialPort::stopWorkers() {
    if (state_->eventMonitor_) {
        state_->eventMonitor_->requestStop();
        state_->stoppedMonitors_.push_back(std::move(state_->eventMonitor_));
        state_->eventMonitor_.reset();
    }
    if (state_->transmitWorker_) {
        state_->transmitWorker_->requestStop();
        state_->stoppedTransmitters_.push_back(std::move(state_->transmitWorker_));
        state_->transmitWorker_.reset();
    }
}

// Joins just the workers that report themselves finished, so neither opening nor closing blocks on
// one still winding down. Those left over are picked up by the next open or close, or by the
// destructor.
void SerialPort::reapWorkers() {
    const auto reap = [](auto& workers) {
        std::erase_if(workers, [](const auto& worker) {
            if (!worker->finished())
                return false;
            worker->join();
            return true;
        });
    };
    reap(state_->stoppedMonitors_);
    reap(state_->stoppedTransmitters_);
}

void SerialPort::doOpen() {
    if (!state_->onOpen_)
        return;
    // Copied: the handler may replace itself, or destroy the port, while it runs.
    const NotifyHandler notify = state_->onOpen_;
    // Taken before the call, because state_ is gone if the handler destroys the port.
    MainThread& mainThread = state_->mainThread_;
    try {
        notify(*this);
    } catch (...) {
        mainThread.report(std::current_exception(), this);
    }
}

// Unlike doOpen(), this lets the handler's exception through to the caller of closePort(). Once
// beginTeardown() has been called the handler is skipped.
void SerialPort::doClose() {
    if (!state_->onClose_ || state_->destroying_)
        return;
    // The local copy keeps the running handler alive if it replaces itself or destroys the port.
    const NotifyHandler notify = state_->onClose_;
    notify(*this);
}

void SerialPort::checkPortClosed() const {
    if (isPortOpen())
        throw CommError(kPortOpenMessage, CommErrorKind::PortOpen);
}

// ---- line configuration -------------------------------------------------------------------

Dcb SerialPort::buildDcb() const {
    Dcb dcb;
    // The custom rate counts only when the selector is User; otherwise the selector is translated
    // to its number.
    dcb.baudRate = state_->baudrate_ == Baudrate::User
                       ? static_cast<std::uint32_t>(state_->userBaudrate_)
                       : baudrateValue(state_->baudrate_);
    // Binary mode is set unconditionally because Windows serial ports support no other mode.
    std::uint32_t flags = kDcbBinary;
    if (state_->parityCheck_)
        flags |= kDcbParity;
    if (state_->flowControl_.outCtsFlow())
        flags |= kDcbOutxCtsFlow;
    if (state_->flowControl_.outDsrFlow())
        flags |= kDcbOutxDsrFlow;
    // Indexed by the enumerator's value, so the entries must stay in the order in which DtrControl
    // declares them; the same holds for the RTS table and RtsControl.
    static constexpr std::uint32_t kDtrFlags[] = {0, kDcbDtrEnable, kDcbDtrHandshake};
    flags |= kDtrFlags[static_cast<unsigned>(state_->flowControl_.controlDtr())];
    if (state_->flowControl_.dsrSensitivity())
        flags |= kDcbDsrSensitivity;
    if (state_->flowControl_.txContinueOnXoff())
        flags |= kDcbTxContinueOnXoff;
    if (state_->flowControl_.xonXoffOut())
        flags |= kDcbOutX;
    if (state_->flowControl_.xonXoffIn())
        flags |= kDcbInX;
    if (state_->options_.contains(CommOption::ErrorChar))
        flags |= kDcbErrorChar;
    if (state_->options_.contains(CommOption::NullStrip))
        flags |= kDcbNull;
    static constexpr std::uint32_t kRtsFlags[] = {0, kDcbRtsEnable, kDcbRtsHandshake,
                                                  kDcbRtsToggle};
    flags |= kRtsFlags[static_cast<unsigned>(state_->flowControl_.controlRts())];
    dcb.flags = flags;
    // Both flow control thresholds are a quarter of the read buffer, capped at 1024: a size of
    // 2048 gives 512, while 8192 would give 2048 and is cut to 1024.
    const auto limit = static_cast<std::uint16_t>(std::min(state_->buffers_.readSize() / 4, 1024));
    dcb.xonLim = limit;
    dcb.xoffLim = limit;
    // The enumerators count up from four data bits, so an enumerator value of 4 yields a byte size
    // of 8.
    dcb.byteSize = static_cast<std::uint8_t>(4 + static_cast<unsigned>(state_->dataBits_));
    dcb.parity = static_cast<std::uint8_t>(state_->parity_);
    dcb.stopBits = static_cast<std::uint8_t>(state_->stopBits_);
    dcb.xonChar = state_->eventChars_.xonChar();
    dcb.xoffChar = state_->eventChars_.xoffChar();
    dcb.errorChar = state_->eventChars_.errorChar();
    dcb.eofChar = state_->eventChars_.eofChar();
    dcb.evtChar = state_->eventChars_.eventChar();
    return dcb;
}

// Setters and option callbacks call this freely: it does nothing while the port is closed, since
// openPort() calls it again. With updateDcb_ off the block is not written at open either, and the
// device keeps the line settings it has.
void SerialPort::applyLineSettings() {
    if (!isPortOpen() || !state_->updateDcb_)
        return;
    if (int error = state_->device_->writeDcb(buildDcb()))
        raiseCommError(CommErrorKind::Settings, "Error writing dcb (%d), %s", error);
}

void SerialPort::applyBufferSizes() {
    if (!isPortOpen())
        return;
    if (int error =
            state_->device_->setupQueues(static_cast<std::uint32_t>(state_->buffers_.readSize()),
                                         static_cast<std::uint32_t>(state_->buffers_.writeSize())))
        raiseCommError(CommErrorKind::Settings, "Error initializing buffers (%d), %s", error);
}

void SerialPort::applyTimeouts() {
    // Every read returns at once with what the input queue holds; writes have no OS timeout.
    CommTimeouts timeouts;
    // With the interval at its maximum and the total read timeouts at zero, Windows completes a
    // read immediately, even when no bytes are there.
    timeouts.readInterval = kMaxTimeout;
    if (int error = state_->device_->setTimeouts(timeouts))
        raiseCommError(CommErrorKind::Settings, "Error setting timeouts (%d), %s", error);
}

void SerialPort::applyEventMask() {
    std::uint32_t mask = 0;
    for (int i = 0; i < kLineEventCount; ++i) {
        const auto event = static_cast<LineEvent>(i);
        if (state_->monitorEvents_.contains(event))
            mask |= eventBit(event);
    }
    // With the transmit worker in use, the worker reports the drained queue itself.
    if (!state_->directWrite_)
        mask &= ~EV_TXEMPTY;
    // Stored before the open check because startWorkers() and eventMask() use this filtered value
    // rather than the requested set.
    state_->eventMask_ = mask;
    if (!isPortOpen())
        return;
    if (int error = state_->device_->setEventMask(mask))
        raiseCommError(CommErrorKind::Settings, " Error setting EventMask (%d), %s", error);
}

std::string SerialPort::formattedDeviceName() const {
    return formatDeviceName(state_->deviceName_, state_->portNum_);
}

// ---- lines --------------------------------------------------------------------------------

void SerialPort::setRtsLine(bool on) {
    // Under handshake or toggle the driver moves RTS itself, so a manual change would conflict
    // with it. The check comes before the open test, so it throws on a closed port too.
    const RtsControl control = state_->flowControl_.controlRts();
    if (control == RtsControl::Handshake || control == RtsControl::Toggle)
        throw CommError(
            "RTS line updates not allowed when flowcontrol is set to Handshake or Toggle.",
            CommErrorKind::LineControl);
    escapeLine(on ? EscapeFunction::SetRts : EscapeFunction::ClearRts);
}

void SerialPort::escapeLine(EscapeFunction function) {
    if (!isPortOpen())
        return;
    // Taken before the device call so the trace shows when the change was asked for, not when the
    // call returned. With tracing off the clock is not read.
    const std::int64_t calledAt = state_->traceTap_->on() ? traceNow() : 0;
    if (int error = state_->device_->escape(function))
        raiseCommError(CommErrorKind::LineControl, "Error calling comm function (%d), %s", error);
    state_->traceTap_->recordEscape(function, calledAt);
}

// ---- trace --------------------------------------------------------------------------------

void SerialPort::setTrace(std::shared_ptr<TraceSink> sink) {
    state_->traceTap_->setSink(std::move(sink));
    // Gives a newly attached sink the present state of the modem lines as a starting point. A
    // failed query is ignored, since tracing should not make the call fail.
    std::uint32_t status = 0;
    if (isPortOpen() && state_->device_->modemStatus(status) == 0)
        state_->traceTap_->recordModemStatus(status);
}

// The port is open and its lines are set: RTS and DTR stand where the DCB put them.
void SerialPort::traceOpened() {
    if (!state_->traceTap_->on())
        return;
    state_->traceTap_->record(TraceKind::Opened);
    // RTS is recorded when the DCB fixes its level. Under handshake or toggle the level depends on
    // the driver, so there is no known value to record.
    if (state_->flowControl_.controlRts() == RtsControl::Disabled ||
        state_->flowControl_.controlRts() == RtsControl::Enabled)
        state_->traceTap_->record(TraceKind::Rts,
                                  state_->flowControl_.controlRts() == RtsControl::Enabled);
    if (state_->flowControl_.controlDtr() != DtrControl::Handshake)
        state_->traceTap_->record(TraceKind::Dtr,
                                  state_->flowControl_.controlDtr() == DtrControl::Enabled);
}

bool SerialPort::readModemLine(std::int32_t line) {
    static constexpr std::uint32_t kLineBits[] = {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON};
    std::uint32_t status = 0;
    if (isPortOpen()) {
        if (int error = state_->device_->modemStatus(status))
            raiseCommError(CommErrorKind::LineControl, "Error reading modem state (%d), %s", error);
    }
    if (line < 1 || line > 4)
        return false;
    return (status & kLineBits[line - 1]) != 0;
}

// ---- property writes ----------------------------------------------------------------------

void SerialPort::setDeviceName(const std::string& name) {
    checkPortClosed();
    state_->deviceName_ = name;
}

void SerialPort::setPortNum(std::int32_t number) {
    checkPortClosed();
    if (number < 0)
        throw std::out_of_range("The port number must not be negative");
    state_->portNum_ = number;
}

void SerialPort::setMonitorEvents(LineEvents events) {
    checkPortClosed();
    state_->monitorEvents_ = events;
}

// The port must be closed because the choice decides whether startWorkers() creates a transmit
// worker. Switching to queued writes on an open port would leave writeBytes() using a null worker.
void SerialPort::setDirectWrite(bool direct) {
    checkPortClosed();
    state_->directWrite_ = direct;
}

void SerialPort::setUpdateDcb(bool update) {
    checkPortClosed();
    state_->updateDcb_ = update;
}

void SerialPort::setBuffers(const Buffers& source) {
    checkPortClosed();
    state_->buffers_.assign(source);
}

DeviceOpener SerialPort::deviceOpener() const {
    return state_->opener_;
}

void SerialPort::setDeviceOpener(DeviceOpener opener) {
    checkPortClosed();
    state_->opener_ = std::move(opener);
}

// Takes the field by reference so one body serves several types. An unchanged value causes no
// device write. The new value is stored first because buildDcb() reads it from the state, and it
// stays stored if the device rejects it.
template <typename T>
void SerialPort::setLineSetting(T& field, T value) {
    if (field == value)
        return;
    field = value;
    applyLineSettings();
}

void SerialPort::setParity(Parity parity) {
    setLineSetting(state_->parity_, parity);
}
void SerialPort::setParityCheck(bool check) {
    setLineSetting(state_->parityCheck_, check);
}
void SerialPort::setDataBits(DataBits bits) {
    setLineSetting(state_->dataBits_, bits);
}
void SerialPort::setStopBits(StopBits bits) {
    setLineSetting(state_->stopBits_, bits);
}
void SerialPort::setOptions(CommOptions options) {
    setLineSetting(state_->options_, options);
}

void SerialPort::setBaudrate(Baudrate rate) {
    if (state_->baudrate_ == rate)
        return;
    state_->baudrate_ = rate;
    // Clearing the custom rate lets it be chosen again later. After 250000 and then a standard
    // rate, setUserBaudrate(250000) compares with 0, sees a change and switches back.
    if (rate != Baudrate::User)
        state_->userBaudrate_ = 0;
    applyLineSettings();
}

void SerialPort::setUserBaudrate(std::int32_t rate) {
    if (state_->userBaudrate_ == rate)
        return;
    state_->userBaudrate_ = rate;
    // Giving a custom rate also selects it; without this buildDcb() would go on using the standard
    // rate.
    state_->baudrate_ = Baudrate::User;
    applyLineSettings();
}

// Reaches a running monitor at once; with none running, the stored value is passed on when the
// next one starts.
void SerialPort::setEventPriority(ThreadPriority priority) {
    if (state_->eventPriority_ == priority)
        return;
    state_->eventPriority_ = priority;
    if (state_->eventMonitor_)
        state_->eventMonitor_->setPriority(priority);
}

void SerialPort::setWritePriority(ThreadPriority priority) {
    if (state_->writePriority_ == priority)
        return;
    state_->writePriority_ = priority;
    if (state_->transmitWorker_)
        state_->transmitWorker_->setPriority(priority);
}

// ---- accessors ----------------------------------------------------------------------------

bool SerialPort::isPortOpen() const {
    return state_->device_ != nullptr;
}

// Does not close anything; it just keeps a later closePort() from calling the close handler.
void SerialPort::beginTeardown() {
    state_->destroying_ = true;
}

const std::string& SerialPort::deviceName() const {
    return state_->deviceName_;
}

std::int32_t SerialPort::portNum() const {
    return state_->portNum_;
}

LineEvents SerialPort::monitorEvents() const {
    return state_->monitorEvents_;
}

bool SerialPort::directWrite() const {
    return state_->directWrite_;
}

bool SerialPort::updateDcb() const {
    return state_->updateDcb_;
}

Buffers& SerialPort::buffers() {
    return state_->buffers_;
}

Baudrate SerialPort::baudrate() const {
    return state_->baudrate_;
}

std::int32_t SerialPort::userBaudrate() const {
    return state_->userBaudrate_;
}

Parity SerialPort::parity() const {
    return state_->parity_;
}

bool SerialPort::parityCheck() const {
    return state_->parityCheck_;
}

DataBits SerialPort::dataBits() const {
    return state_->dataBits_;
}

StopBits SerialPort::stopBits() const {
    return state_->stopBits_;
}

CommOptions SerialPort::options() const {
    return state_->options_;
}

FlowControl& SerialPort::flowControl() {
    return state_->flowControl_;
}

void SerialPort::setFlowControl(const FlowControl& source) {
    state_->flowControl_.assign(source);
}

EventChars& SerialPort::eventChars() {
    return state_->eventChars_;
}

void SerialPort::setEventChars(const EventChars& source) {
    state_->eventChars_.assign(source);
}

bool SerialPort::autoOpen() const {
    return state_->autoOpen_;
}

void SerialPort::setAutoOpen(bool open) {
    state_->autoOpen_ = open;
}

ThreadPriority SerialPort::eventPriority() const {
    return state_->eventPriority_;
}

ThreadPriority SerialPort::writePriority() const {
    return state_->writePriority_;
}

// Holds the mask computed at the last open, so a change made with setMonitorEvents() shows up here
// after the next open.
std::uint32_t SerialPort::eventMask() const {
    return state_->eventMask_;
}

// An empty handler turns the notification off. Replacing it from inside the running handler works
// because doOpen() calls a copy.
void SerialPort::onOpen(NotifyHandler handler) {
    state_->onOpen_ = std::move(handler);
}

void SerialPort::onClose(NotifyHandler handler) {
    state_->onClose_ = std::move(handler);
}

void SerialPort::onCts(NotifyHandler handler) {
    state_->onCts_ = std::move(handler);
}

void SerialPort::onDsr(NotifyHandler handler) {
    state_->onDsr_ = std::move(handler);
}

void SerialPort::onRlsd(NotifyHandler handler) {
    state_->onRlsd_ = std::move(handler);
}

void SerialPort::onRing(NotifyHandler handler) {
    state_->onRing_ = std::move(handler);
}

void SerialPort::onBreak(NotifyHandler handler) {
    state_->onBreak_ = std::move(handler);
}

// Receives the error bits gathered by checkLineErrors(). Without a handler those bits are still
// read and cleared.
void SerialPort::onError(ErrorHandler handler) {
    state_->onError_ = std::move(handler);
}

void SerialPort::onRxChar(RxCharHandler handler) {
    state_->onRxChar_ = std::move(handler);
}

void SerialPort::onRxFlag(NotifyHandler handler) {
    state_->onRxFlag_ = std::move(handler);
}

void SerialPort::onTxEmpty(NotifyHandler handler) {
    state_->onTxEmpty_ = std::move(handler);
}

void SerialPort::onPErr(NotifyHandler handler) {
    state_->onPErr_ = std::move(handler);
}

void SerialPort::onRx80Full(NotifyHandler handler) {
    state_->onRx80Full_ = std::move(handler);
}

void SerialPort::onEvent1(NotifyHandler handler) {
    state_->onEvent1_ = std::move(handler);
}

void SerialPort::onEvent2(NotifyHandler handler) {
    state_->onEvent2_ = std::move(handler);
}

void SerialPort::onDeviceLost(NotifyHandler handler) {
    state_->onDeviceLost_ = std::move(handler);
}

}  // namespace comm
