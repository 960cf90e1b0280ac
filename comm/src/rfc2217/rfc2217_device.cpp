#include "rfc2217/rfc2217_device.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "comm/comm_error.h"
#include "comm/trace.h"
#include "rfc2217/com_port_option.h"
#include "rfc2217/endpoint.h"
#include "rfc2217/line_mapping.h"

namespace comm::rfc2217 {

namespace {

using Side = OptionNegotiator::Side;
constexpr auto kClient = ComPortSender::Client;

// What we offer and accept: binary transmission and no go-aheads both ways, and COM-PORT-OPTION
// on our side (the client is the one that "will" control the port).
struct WantedOption {
    Side side;
    std::uint8_t option;
};
constexpr WantedOption kWanted[] = {
    {Side::Local, telnet::kOptionComPort},          {Side::Local, telnet::kOptionBinary},
    {Side::Remote, telnet::kOptionBinary},          {Side::Local, telnet::kOptionSuppressGoAhead},
    {Side::Remote, telnet::kOptionSuppressGoAhead},
};

// Modem-state reports for every line and change; line-state reports for receive errors only.
constexpr std::uint8_t kModemstateMask = 0xFF;
constexpr std::uint8_t kLinestateMask = linestate::kErrors;

// Front bytes already sent are dropped from the output queue once they exceed this.
constexpr std::size_t kCompactThreshold = 16 * 1024;

void appendControl(std::vector<std::uint8_t>& out, ComControl value) {
    appendComPort(out, kClient, ComPortCommand::SetControl, static_cast<std::uint8_t>(value));
}

// What every call answers once the connection is gone: the device is gone for good. The
// codes the calls return are the OS's (kDevice...); the connection's own errors stay errno
// values inside.
const int& kGone = kDeviceGone;

void setSignal(WaitEvent& event, bool& signalled, bool wanted) {
    if (wanted == signalled)
        return;
    signalled = wanted;
    if (wanted)
        event.signal();
    else
        event.reset();
}

}  // namespace

class Rfc2217Device::BlockingCall {
  public:
    explicit BlockingCall(Rfc2217Device& device) : device_(device) { device_.users_.enter(); }
    // Runs with mutex_ held: declared after the lock, it ends before the lock is released.
    ~BlockingCall() { device_.users_.leave(); }
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

  private:
    Rfc2217Device& device_;
};

Rfc2217Device::Rfc2217Device(net::TcpSocket socket) : socket_(std::move(socket)) {
    for (const WantedOption& wanted : kWanted)
        negotiator_.setAccepted(wanted.side, wanted.option, true);
    updateSignalsLocked();
}

Rfc2217Device::~Rfc2217Device() {
    close();
}

bool Rfc2217Device::start(std::chrono::milliseconds negotiationTimeout, OpenFailure& failure) {
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> wire;
        for (const WantedOption& wanted : kWanted) {
            if (auto request = negotiator_.request(wanted.side, wanted.option, true))
                appendTelnetNegotiation(wire, request->verb, request->option);
        }
        sendLocked(wire);
    }
    reader_ = std::thread(&Rfc2217Device::readerLoop, this);
    negotiated_.waitFor(static_cast<std::uint32_t>(negotiationTimeout.count()));

    std::lock_guard lock(mutex_);
    if (!agreedLocked(negotiationTimeout, failure))
        return false;
    // Asking for the modem state is what makes servers report it the first time.
    std::vector<std::uint8_t> wire;
    appendComPort(wire, kClient, ComPortCommand::SetModemstateMask, kModemstateMask);
    appendComPort(wire, kClient, ComPortCommand::SetLinestateMask, kLinestateMask);
    sendLocked(wire);
    return agreedLocked(negotiationTimeout, failure);
}

bool Rfc2217Device::agreedLocked(std::chrono::milliseconds waited, OpenFailure& failure) const {
    if (lostError_ == ECONNRESET)
        failure = {lostError_, "The server closed the connection before agreeing to RFC 2217"};
    else if (lostError_ != 0)
        failure = {lostError_, "Connection lost before the server agreed to RFC 2217: " +
                                   net::errorText(lostError_)};
    else if (negotiator_.isEnabled(Side::Local, telnet::kOptionComPort))
        return true;
    else if (negotiator_.isPending(Side::Local, telnet::kOptionComPort))
        failure = {ETIMEDOUT, "No RFC 2217 server: no agreement to COM-PORT-OPTION within " +
                                  std::to_string(waited.count()) + " ms"};
    else
        failure = {EPROTO, "No RFC 2217 server: it refused COM-PORT-OPTION"};
    return false;
}

int Rfc2217Device::writeDcb(const Dcb& dcb) {
    RemoteLineSettings settings;
    const int invalid = remoteLineSettings(dcb, settings);
    std::lock_guard lock(mutex_);
    if (int error = usableLocked())
        return error;
    if (invalid)
        return kDeviceBadArgument;
    // The whole line state every time, so that the server ends up exactly where the record says
    // whatever it made of earlier requests. Inbound flow goes before outbound, because servers
    // take "hardware" as both directions.
    std::vector<std::uint8_t> wire;
    appendComPortBaudrate(wire, kClient, settings.baudrate);
    appendComPort(wire, kClient, ComPortCommand::SetDatasize, settings.datasize);
    appendComPort(wire, kClient, ComPortCommand::SetParity,
                  static_cast<std::uint8_t>(settings.parity));
    appendComPort(wire, kClient, ComPortCommand::SetStopsize,
                  static_cast<std::uint8_t>(settings.stopsize));
    appendControl(wire, settings.inboundFlow);
    appendControl(wire, settings.outboundFlow);
    appendControl(wire, settings.dtr);
    if (!settings.rtsUnderHandshake)
        appendControl(wire, settings.rts);
    eventChar_ = dcb.evtChar;
    sendLocked(wire);
    return usableLocked();
}

int Rfc2217Device::setupQueues(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(mutex_);
    return usableLocked();
}

int Rfc2217Device::setTimeouts(const CommTimeouts&) {
    std::lock_guard lock(mutex_);
    return usableLocked();
}

int Rfc2217Device::setEventMask(std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (int error = usableLocked())
        return error;
    eventMask_ = mask;
    updateSignalsLocked();
    return 0;
}

int Rfc2217Device::escape(EscapeFunction function) {
    ComControl value;
    switch (function) {
        case EscapeFunction::SetRts:
            value = ComControl::RtsOn;
            break;
        case EscapeFunction::ClearRts:
            value = ComControl::RtsOff;
            break;
        case EscapeFunction::SetDtr:
            value = ComControl::DtrOn;
            break;
        case EscapeFunction::ClearDtr:
            value = ComControl::DtrOff;
            break;
        default:
            return kDeviceBadArgument;
    }
    std::lock_guard lock(mutex_);
    if (int error = usableLocked())
        return error;
    std::vector<std::uint8_t> wire;
    appendControl(wire, value);
    sendLocked(wire);
    return usableLocked();
}

int Rfc2217Device::modemStatus(std::uint32_t& bits) {
    std::lock_guard lock(mutex_);
    bits = 0;
    if (int error = usableLocked())
        return error;
    bits = modemStatus_;
    return 0;
}

std::int64_t Rfc2217Device::modemStatusTime() {
    std::lock_guard lock(mutex_);
    return modemStatusNs_;
}

int Rfc2217Device::clearErrors(CommStatus& status) {
    std::lock_guard lock(mutex_);
    status = CommStatus{};
    // Bytes that arrived before the connection was lost can still be collected.
    if (closed_)
        return kDeviceClosed;
    if (lostError_ != 0 && input_.empty())
        return kGone;
    status.errors = lineErrors_;
    lineErrors_ = 0;
    status.comStat.inQueue = static_cast<std::uint32_t>(input_.size());
    status.comStat.outQueue = static_cast<std::uint32_t>(queuedOutputLocked());
    return 0;
}

int Rfc2217Device::read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    std::lock_guard lock(mutex_);
    bytesRead = 0;
    if (closed_)
        return kDeviceClosed;
    if (lostError_ != 0 && input_.empty())
        return kGone;
    const bool wasFull = input_.size() >= kInputLimit;
    bytesRead = std::min(buffer.size(), input_.size());
    std::copy_n(input_.begin(), bytesRead, buffer.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(bytesRead));
    if (wasFull && input_.size() < kInputLimit)
        wakeReader_.signal();
    return 0;
}

int Rfc2217Device::write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
                         std::uint32_t timeoutMs, const WaitEvent* stop, bool all) {
    bytesWritten = 0;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    if (int error = usableLocked())
        return error;
    BlockingCall call(*this);
    for (;;) {
        // A close while the call waits ends it like a stop; only later calls fail.
        if (closed_)
            return 0;
        if (lostError_ != 0)
            return kGone;
        if (bytesWritten == data.size())
            return 0;
        const std::size_t queued = queuedOutputLocked();
        if (queued < kOutputLimit) {
            const std::size_t take = std::min(data.size() - bytesWritten, kOutputLimit - queued);
            std::vector<std::uint8_t> wire;
            wire.reserve(take + take / 8);
            appendTelnetData(wire, data.subspan(bytesWritten, take));
            bytesWritten += take;
            dataQueued_ = true;
            sendLocked(wire);
            if (!all)
                return lostError_ != 0 ? kGone : 0;
            continue;
        }
        if (stop != nullptr && stop->isSignalled())
            return 0;
        const int waitMs = remainingMs(start, timeoutMs);
        if (waitMs == 0)
            return 0;
        lock.unlock();
        sleepOn(outputRoom_, stop, waitMs);
        lock.lock();
    }
}

int Rfc2217Device::waitEvent(std::uint32_t& events, const WaitEvent& stop) {
    events = 0;
    std::unique_lock lock(mutex_);
    if (closed_)
        return kDeviceClosed;
    BlockingCall call(*this);
    for (;;) {
        if (closed_)
            return 0;
        if ((pendingEvents_ & eventMask_) != 0) {
            events = pendingEvents_ & eventMask_;
            pendingEvents_ = 0;
            updateSignalsLocked();
            return 0;
        }
        if (lostError_ != 0)
            return kGone;
        if (stop.isSignalled())
            return 0;
        lock.unlock();
        sleepOn(eventsReady_, &stop, -1);
        lock.lock();
    }
}

void Rfc2217Device::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // Whatever is still queued (an RTS change, say) goes out if the socket takes it now,
        // and the connection ends behind it. A connection already lost has ended.
        if (lostError_ == 0)
            flushLocked();
        if (lostError_ == 0)
            endConnectionLocked();
        closed_ = true;
        closing_.signal();
    }
    if (reader_.joinable())
        reader_.join();
    std::unique_lock lock(mutex_);
    users_.waitUntilLeft(lock);
    // Nobody else uses the socket now; a reset that endConnectionLocked() chose goes out here.
    socket_.close();
}

void Rfc2217Device::onData(std::span<const std::uint8_t> bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    std::uint32_t events = EV_RXCHAR;
    if ((eventMask_ & EV_RXFLAG) &&
        std::find(bytes.begin(), bytes.end(), eventChar_) != bytes.end())
        events |= EV_RXFLAG;
    raiseLocked(events);
}

void Rfc2217Device::onNegotiation(std::uint8_t verb, std::uint8_t option) {
    if (lostError_ != 0)
        return;
    // Answers go out together once the bytes at hand are decoded (see receive()).
    if (auto reply = negotiator_.receive(verb, option)) {
        appendTelnetNegotiation(output_, reply->verb, reply->option);
        withinBoundLocked();
    }
    if (option == telnet::kOptionComPort && !negotiator_.isPending(Side::Local, option))
        negotiated_.signal();
}

void Rfc2217Device::onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
    if (option != telnet::kOptionComPort)
        return;
    const auto message = parseComPort(payload);
    if (!message || message->sender != ComPortSender::Server)
        return;
    const auto value = message->byteValue();
    if (!value)
        return;
    // Replies to our settings carry what the server applied; nothing here depends on them.
    switch (message->command) {
        case ComPortCommand::NotifyModemstate: {
            const std::uint32_t events = modemEvents(modemStatus_, *value);
            if (modemStatusBits(*value) != modemStatus_)
                modemStatusNs_ = traceNow();
            modemStatus_ = modemStatusBits(*value);
            raiseLocked(events);
            break;
        }
        case ComPortCommand::NotifyLinestate:
            lineErrors_ |= lineErrorBits(*value);
            raiseLocked(lineEvents(*value));
            break;
        default:
            break;
    }
}

void Rfc2217Device::readerLoop() {
    serveConnection();
    // The reader ends after close() or once the connection is lost. From a loss on, no call
    // touches the socket any more (they look at lostError_), so the reader releases it as it
    // leaves: a reset that endConnectionLocked() chose reaches the server now, not only when
    // the port is closed. After close(), releasing it is close()'s part.
    std::lock_guard lock(mutex_);
    if (!closed_)
        socket_.close();
}

void Rfc2217Device::serveConnection() {
    std::array<std::uint8_t, 16 * 1024> buffer;
    // close() first: when both are signalled, the reader ends.
    const WaitEvent* const wakers[] = {&closing_, &wakeReader_};
    for (;;) {
        net::Interest interest;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || lostError_ != 0)
                return;
            wakeReader_.reset();
            interest.read = input_.size() < kInputLimit;
            interest.write = queuedOutputLocked() > 0;
        }
        const net::Readiness ready = socket_.wait(interest, wakers, -1);
        if (ready.error != 0) {
            std::lock_guard lock(mutex_);
            loseConnectionLocked(ready.error);
            return;
        }
        if (ready.event == 0)
            return;
        if (ready.readable && !receive(buffer))
            return;
        if (ready.writable) {
            std::lock_guard lock(mutex_);
            if (!closed_ && lostError_ == 0)
                flushLocked();
        }
    }
}

bool Rfc2217Device::receive(std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    const int error = socket_.receive(buffer, got);
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    if (error == 0 && got > 0) {
        decoder_.feed(buffer.first(got), *this);
        if (lostError_ == 0)
            flushLocked();
        return lostError_ == 0;
    }
    if (error == EAGAIN)
        return true;
    // An orderly end from the server is as final as a reset: the port is gone.
    loseConnectionLocked(error == 0 ? ECONNRESET : error);
    return false;
}

int Rfc2217Device::usableLocked() const {
    if (closed_)
        return kDeviceClosed;
    return lostError_ != 0 ? kGone : 0;
}

void Rfc2217Device::sendLocked(const std::vector<std::uint8_t>& wire) {
    if (lostError_ != 0 || closed_)
        return;
    output_.insert(output_.end(), wire.begin(), wire.end());
    if (withinBoundLocked())
        flushLocked();
}

bool Rfc2217Device::withinBoundLocked() {
    if (queuedOutputLocked() <= kOutputLimit + kControlReserve)
        return true;
    // Data alone never gets here (write() waits below kOutputLimit): the server has left our
    // settings and answers unread for so long that it cannot be a working peer.
    loseConnectionLocked(ENOBUFS);
    return false;
}

void Rfc2217Device::flushLocked() {
    while (outputHead_ < output_.size()) {
        std::size_t sent = 0;
        const int error = socket_.send(std::span(output_).subspan(outputHead_), sent);
        if (error == 0 && sent > 0) {
            outputHead_ += sent;
            continue;
        }
        if (error == EAGAIN) {
            // The reader takes over and sends the rest when the socket has room.
            wakeReader_.signal();
            break;
        }
        loseConnectionLocked(error != 0 ? error : EIO);
        return;
    }
    if (outputHead_ == output_.size()) {
        output_.clear();
        outputHead_ = 0;
        if (dataQueued_) {
            dataQueued_ = false;
            raiseLocked(EV_TXEMPTY);
        }
    } else if (outputHead_ > kCompactThreshold) {
        output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputHead_));
        outputHead_ = 0;
    }
    updateSignalsLocked();
}

void Rfc2217Device::raiseLocked(std::uint32_t events) {
    pendingEvents_ |= events;
    updateSignalsLocked();
}

void Rfc2217Device::loseConnectionLocked(int error) {
    if (lostError_ == 0) {
        lostError_ = error;
        // The server learns that we are gone, also when it is us who dropped it, and the reader
        // ends (and releases the socket) whichever thread found the loss.
        endConnectionLocked();
        wakeReader_.signal();
    }
    negotiated_.signal();
    updateSignalsLocked();
}

void Rfc2217Device::endConnectionLocked() {
    // Bytes still queued here, or still unsent in the socket, will never go now: a closed
    // device sends nothing more, and a server that left them unread (one dropped for that,
    // say) may leave them unread for good. An orderly end would wait behind them, megabytes on
    // a fast link, and never reach such a server while the kernel kept them. So the end is a
    // reset then, which reaches the server at once and discards them; it goes out when the
    // socket is released, as another thread may still wait on it or read from it now. With
    // everything sent, the orderly end follows it.
    if (queuedOutputLocked() > 0 || socket_.holdsUnsent())
        socket_.resetOnClose();
    else
        socket_.shutdown();
}

void Rfc2217Device::updateSignalsLocked() {
    const bool lost = lostError_ != 0;
    setSignal(eventsReady_, eventsReadySignalled_, lost || (pendingEvents_ & eventMask_) != 0);
    setSignal(outputRoom_, outputRoomSignalled_, lost || queuedOutputLocked() < kOutputLimit);
}

void Rfc2217Device::sleepOn(const WaitEvent& ready, const WaitEvent* stop, int timeoutMs) {
    const WaitEvent* const events[] = {&ready, stop, &closing_};
    net::waitForAny(events, timeoutMs);
}

std::shared_ptr<Device> openRfc2217Device(const std::string& url) {
    OpenFailure failure;
    Endpoint endpoint;
    net::TcpSocket socket;
    if (parseEndpoint(url, endpoint, failure) && connectTcp(endpoint, socket, failure)) {
        auto device = std::make_shared<Rfc2217Device>(std::move(socket));
        if (device->start(endpoint.negotiationTimeout, failure))
            return device;
        device->close();
    }
    // The same message the port raises for a failed open, with the reason in place of the
    // bare system text.
    throw CommError("Unable to open specified device " + url + " (" +
                        std::to_string(failure.error) + "), " + failure.reason,
                    CommErrorKind::Open, failure.error);
}

}  // namespace comm::rfc2217
