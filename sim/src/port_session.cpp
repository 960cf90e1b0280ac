#include "sim/port_session.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

namespace rfc = comm::rfc2217;
namespace telnet = comm::rfc2217::telnet;
using rfc::ComControl;
using rfc::ComPortCommand;
using Side = rfc::OptionNegotiator::Side;

constexpr std::uint8_t code(ComControl control) {
    return static_cast<std::uint8_t>(control);
}

// The line state a client's poll gets: what follows data in the stream is only decoded once
// the modem has taken that data, so the simulated UART's transmitter is always empty then.
constexpr std::uint8_t kIdleLineState =
    rfc::linestate::kTransmitHoldingEmpty | rfc::linestate::kTransmitShiftEmpty;

std::optional<Parity> parityFrom(std::uint8_t value) {
    switch (static_cast<rfc::ComParity>(value)) {
        case rfc::ComParity::None:
            return Parity::None;
        case rfc::ComParity::Odd:
            return Parity::Odd;
        case rfc::ComParity::Even:
            return Parity::Even;
        case rfc::ComParity::Mark:
            return Parity::Mark;
        case rfc::ComParity::Space:
            return Parity::Space;
        case rfc::ComParity::Request:
            break;
    }
    return std::nullopt;
}

std::uint8_t parityCode(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return static_cast<std::uint8_t>(rfc::ComParity::Odd);
        case Parity::Even:
            return static_cast<std::uint8_t>(rfc::ComParity::Even);
        case Parity::Mark:
            return static_cast<std::uint8_t>(rfc::ComParity::Mark);
        case Parity::Space:
            return static_cast<std::uint8_t>(rfc::ComParity::Space);
        case Parity::None:
            break;
    }
    return static_cast<std::uint8_t>(rfc::ComParity::None);
}

std::optional<StopBits> stopBitsFrom(std::uint8_t value) {
    switch (static_cast<rfc::ComStopsize>(value)) {
        case rfc::ComStopsize::One:
            return StopBits::One;
        case rfc::ComStopsize::Two:
            return StopBits::Two;
        case rfc::ComStopsize::OneAndHalf:
            return StopBits::OneAndHalf;
        case rfc::ComStopsize::Request:
            break;
    }
    return std::nullopt;
}

std::uint8_t stopBitsCode(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::Two:
            return static_cast<std::uint8_t>(rfc::ComStopsize::Two);
        case StopBits::OneAndHalf:
            return static_cast<std::uint8_t>(rfc::ComStopsize::OneAndHalf);
        case StopBits::One:
            break;
    }
    return static_cast<std::uint8_t>(rfc::ComStopsize::One);
}

std::uint8_t modemLevels(const ModemLines& lines) {
    using namespace rfc::modemstate;
    return static_cast<std::uint8_t>((lines.cts ? kCts : 0) | (lines.dsr ? kDsr : 0) |
                                     (lines.ri ? kRing : 0) | (lines.dcd ? kDcd : 0));
}

std::uint8_t modemChanges(std::uint8_t before, std::uint8_t now) {
    using namespace rfc::modemstate;
    const auto changed = static_cast<std::uint8_t>(before ^ now);
    return static_cast<std::uint8_t>(((changed & kCts) ? kCtsChanged : 0) |
                                     ((changed & kDsr) ? kDsrChanged : 0) |
                                     ((changed & kDcd) ? kDcdChanged : 0) |
                                     ((before & kRing) && !(now & kRing) ? kRingEnded : 0));
}

std::uint8_t lineErrors(const ReceivedChar& character) {
    using namespace rfc::linestate;
    return static_cast<std::uint8_t>((character.framingError ? kFramingError : 0) |
                                     (character.parityError ? kParityError : 0) |
                                     (character.breakDetected ? kBreak : 0));
}

}  // namespace

PortSession::PortSession(EventLoop& loop, SerialDevice& device, int fd, std::string peerName,
                         EventLog& log, std::function<void()> onClosed)
    : loop_(loop),
      device_(device),
      fd_(fd),
      peerName_(std::move(peerName)),
      log_(log),
      onClosed_(std::move(onClosed)),
      control_{code(ComControl::OutboundFlowNone), code(ComControl::InboundFlowNone)} {
    for (std::uint8_t option : {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead}) {
        negotiator_.setAccepted(Side::Local, option, true);
        negotiator_.setAccepted(Side::Remote, option, true);
    }
    // The client uses the COM-PORT option (it says WILL); the server does not.
    negotiator_.setAccepted(Side::Remote, telnet::kOptionComPort, true);

    log_.write(device_.name(), "client connected from " + peerName_);
    loop_.watch(fd_, EPOLLIN, [this](std::uint32_t events) { onSocketEvents(events); });
    device_.attach(*this);
    for (std::uint8_t option : {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead}) {
        sendNegotiation(negotiator_.request(Side::Local, option, true));
        sendNegotiation(negotiator_.request(Side::Remote, option, true));
    }
    sendNegotiation(negotiator_.request(Side::Remote, telnet::kOptionComPort, true));
    flush();
}

PortSession::~PortSession() {
    shutdown();
}

void PortSession::shutdown() {
    loop_.cancel(closeTimer_);
    closeTimer_ = 0;
    loop_.cancel(flushTimer_);
    flushTimer_ = 0;
    if (fd_ < 0)
        return;
    loop_.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
    // What the client never took is gone with it: counted, not lost silently.
    device_.droppedAtPort(held_, false);
    held_.clear();
    device_.detach();
}

void PortSession::close() {
    if (fd_ < 0)
        return;
    shutdown();
    log_.write(device_.name(), "client " + peerName_ + " disconnected");
    onClosed_();
}

void PortSession::closeSoon() {
    if (closeTimer_ == 0)
        closeTimer_ = loop_.callAt(loop_.now(), [this] { close(); });
}

// --- socket side -------------------------------------------------------------------------------

void PortSession::onSocketEvents(std::uint32_t events) {
    // A hang-up is a connection reset or closed both ways: the client is gone.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        close();
        return;
    }
    if ((events & EPOLLIN) != 0) {
        readFromClient();
        if (fd_ < 0)
            return;
    }
    if ((events & EPOLLOUT) != 0)
        flush();
}

void PortSession::readFromClient() {
    if (!input_.empty())
        return;
    input_.resize(4096);
    const ssize_t count = recv(fd_, input_.data(), input_.size(), 0);
    input_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    inputDecoded_ = 0;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (count <= 0) {
        close();
        return;
    }
    takeFromClient();
}

// The decoder is fed up to and including the next IAC at a time. Within such a piece all
// commands come before all data (a command ends with a byte after an IAC, and the piece's only
// IAC is its last byte), so a command that follows data in the stream is decoded only after the
// modem has taken that data: "RTS off" after a frame acts once the frame is in the modem.
void PortSession::takeFromClient() {
    while (inputDecoded_ < input_.size() && device_.serialInputIdle() && fd_ >= 0 &&
           closeTimer_ == 0) {
        const auto rest = std::span<const std::uint8_t>(input_).subspan(inputDecoded_);
        const auto iac = std::find(rest.begin(), rest.end(), telnet::kIac);
        const auto length = static_cast<std::size_t>(iac - rest.begin()) + (iac != rest.end());
        inputDecoded_ += length;
        decoder_.feed(rest.first(length), *this);
    }
    flush();
    if (inputDecoded_ == input_.size())
        input_.clear();
    updateEvents();
}

void PortSession::onSerialInputIdle() {
    takeFromClient();
}

void PortSession::flush() {
    if (fd_ < 0 || closeTimer_ != 0)
        return;
    while (sendQueued()) {
        if (held_.empty() || suspended_) {
            waitWritable(false);
            return;
        }
        releaseHeld();
    }
}

bool PortSession::sendQueued() {
    while (outputSent_ < output_.size()) {
        const ssize_t sent = send(fd_, output_.data() + outputSent_, output_.size() - outputSent_,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            outputSent_ += static_cast<std::size_t>(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            onSocketFull();
            return false;
        } else if (errno != EINTR) {
            // Called from inside the modem's callbacks: end the session after they return.
            closeSoon();
            return false;
        }
    }
    output_.clear();
    outputSent_ = 0;
    return true;
}

void PortSession::onSocketFull() {
    // Drop what the client has taken, so that a client that reads slowly but never catches up
    // does not make the queue grow by what has already gone.
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputSent_));
    outputSent_ = 0;
    if (output_.size() > kMaxQueued) {
        log_.write(device_.name(), "client " + peerName_ +
                                       " does not read: " + std::to_string(output_.size()) +
                                       " bytes wait for it; disconnecting");
        closeSoon();
        return;
    }
    waitWritable(true);
}

void PortSession::waitWritable(bool on) {
    if (on == waitingWritable_)
        return;
    waitingWritable_ = on;
    updateEvents();
}

void PortSession::updateEvents() {
    if (fd_ < 0)
        return;
    const std::uint32_t events =
        (input_.empty() ? EPOLLIN : 0u) | (waitingWritable_ ? EPOLLOUT : 0u);
    if (events != watchedEvents_) {
        watchedEvents_ = events;
        loop_.setEvents(fd_, events);
    }
}

// --- Telnet side -------------------------------------------------------------------------------

void PortSession::onData(std::span<const std::uint8_t> bytes) {
    device_.receiveFromPc(bytes);
}

void PortSession::onNegotiation(std::uint8_t verb, std::uint8_t option) {
    sendNegotiation(negotiator_.receive(verb, option));
    if (negotiator_.isEnabled(Side::Remote, telnet::kOptionComPort))
        startComPort();
}

void PortSession::sendNegotiation(const std::optional<rfc::Negotiation>& negotiation) {
    if (negotiation)
        rfc::appendTelnetNegotiation(output_, negotiation->verb, negotiation->option);
}

void PortSession::onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
    if (option != telnet::kOptionComPort)
        return;
    const auto message = rfc::parseComPort(payload);
    if (!message || message->sender != rfc::ComPortSender::Client)
        return;
    // A client that sends COM-PORT commands uses the option even if its WILL never came.
    startComPort();
    onComPort(*message);
}

void PortSession::startComPort() {
    if (comPortStarted_)
        return;
    comPortStarted_ = true;
    reportedLevels_ = modemLevels(device_.lines());
    reply(ComPortCommand::NotifyModemstate, reportedLevels_ & modemStateMask_);
}

void PortSession::onComPort(const rfc::ComPortMessage& message) {
    switch (message.command) {
        case ComPortCommand::Signature:
            onSignature(message.value);
            break;
        case ComPortCommand::SetBaudrate:
            onBaudrate(message);
            break;
        case ComPortCommand::SetDatasize:
        case ComPortCommand::SetParity:
        case ComPortCommand::SetStopsize:
            onFrameSetting(message);
            break;
        case ComPortCommand::SetControl:
            onControl(message.byteValue());
            break;
        case ComPortCommand::NotifyLinestate:  // a client's poll
            reply(ComPortCommand::NotifyLinestate, kIdleLineState & lineStateMask_);
            break;
        case ComPortCommand::NotifyModemstate:  // a client's poll
            reply(ComPortCommand::NotifyModemstate, modemLevels(device_.lines()) & modemStateMask_);
            break;
        case ComPortCommand::FlowControlSuspend:
            suspended_ = true;
            break;
        case ComPortCommand::FlowControlResume:
            suspended_ = false;
            releaseHeld();
            break;
        case ComPortCommand::SetLinestateMask:
            lineStateMask_ = message.byteValue().value_or(lineStateMask_);
            reply(ComPortCommand::SetLinestateMask, lineStateMask_);
            break;
        case ComPortCommand::SetModemstateMask:
            modemStateMask_ = message.byteValue().value_or(modemStateMask_);
            reply(ComPortCommand::SetModemstateMask, modemStateMask_);
            break;
        case ComPortCommand::PurgeData:
            onPurge(message.byteValue());
            break;
    }
}

void PortSession::onSignature(std::span<const std::uint8_t> value) {
    if (!value.empty()) {
        log_.write(device_.name(), "client signature: " + std::string(value.begin(), value.end()));
        return;
    }
    const std::string_view signature = kSignature;
    rfc::appendComPort(
        output_, rfc::ComPortSender::Server, ComPortCommand::Signature,
        std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
}

void PortSession::onBaudrate(const rfc::ComPortMessage& message) {
    const auto rate = message.baudrate();
    if (rate && *rate >= kMinBaud && *rate <= kMaxBaud) {
        LineFormat format = device_.pcLineFormat();
        format.baud = *rate;
        device_.setPcLineFormat(format);
    }
    // A request (0) and a rate out of range both get the rate in effect.
    rfc::appendComPortBaudrate(output_, rfc::ComPortSender::Server, device_.pcLineFormat().baud);
}

void PortSession::onFrameSetting(const rfc::ComPortMessage& message) {
    LineFormat format = device_.pcLineFormat();
    const std::uint8_t value = message.byteValue().value_or(rfc::kRequestValue);
    switch (message.command) {
        case ComPortCommand::SetDatasize:
            if (value >= rfc::kMinDatasize && value <= rfc::kMaxDatasize)
                format.dataBits = value;
            break;
        case ComPortCommand::SetParity:
            format.parity = parityFrom(value).value_or(format.parity);
            break;
        default:
            format.stopBits = stopBitsFrom(value).value_or(format.stopBits);
            break;
    }
    device_.setPcLineFormat(format);
    const std::uint8_t current = message.command == ComPortCommand::SetDatasize ? format.dataBits
                                 : message.command == ComPortCommand::SetParity
                                     ? parityCode(format.parity)
                                     : stopBitsCode(format.stopBits);
    reply(message.command, current);
}

void PortSession::onControl(std::optional<std::uint8_t> value) {
    const auto control = static_cast<ComControl>(value.value_or(0xff));
    switch (control) {
        case ComControl::OutboundFlowNone:
        case ComControl::OutboundFlowXonXoff:
        case ComControl::OutboundFlowHardware:
        case ComControl::OutboundFlowDcd:
        case ComControl::OutboundFlowDsr:
            control_.outboundFlow = code(control);
            break;
        case ComControl::InboundFlowNone:
        case ComControl::InboundFlowXonXoff:
        case ComControl::InboundFlowHardware:
        case ComControl::InboundFlowDtr:
            control_.inboundFlow = code(control);
            break;
        case ComControl::RequestInboundFlow:
            reply(ComPortCommand::SetControl, control_.inboundFlow);
            return;
        case ComControl::BreakOn:
        case ComControl::BreakOff:
            setLogged(control_.breakOn, control == ComControl::BreakOn, "BREAK");
            break;
        case ComControl::RequestBreak:
            reply(ComPortCommand::SetControl,
                  code(control_.breakOn ? ComControl::BreakOn : ComControl::BreakOff));
            return;
        case ComControl::DtrOn:
        case ComControl::DtrOff:
            setLogged(control_.dtr, control == ComControl::DtrOn, "DTR");
            device_.setDtr(control_.dtr);
            break;
        case ComControl::RequestDtr:
            reply(ComPortCommand::SetControl,
                  code(control_.dtr ? ComControl::DtrOn : ComControl::DtrOff));
            return;
        case ComControl::RtsOn:
        case ComControl::RtsOff:
            // Answer first, so that the client hears "RTS on" before anything it causes.
            reply(ComPortCommand::SetControl, code(control));
            device_.setRts(control == ComControl::RtsOn);
            return;
        case ComControl::RequestRts:
            reply(ComPortCommand::SetControl,
                  code(device_.rts() ? ComControl::RtsOn : ComControl::RtsOff));
            return;
        case ComControl::RequestOutboundFlow:
        default:
            // Unknown values get the flow control in effect, the answer to a plain request.
            reply(ComPortCommand::SetControl, control_.outboundFlow);
            return;
    }
    reply(ComPortCommand::SetControl, code(control));
}

void PortSession::setLogged(bool& line, bool on, const char* name) {
    if (line == on)
        return;
    line = on;
    log_.write(device_.name(), std::string(name) + (on ? " on" : " off"));
}

void PortSession::onPurge(std::optional<std::uint8_t> value) {
    const auto purge = static_cast<rfc::ComPurge>(value.value_or(0));
    if (purge != rfc::ComPurge::Receive && purge != rfc::ComPurge::Transmit &&
        purge != rfc::ComPurge::Both) {
        return;  // there is no current value to answer an unknown purge with
    }
    // Commands are decoded only once the data before them has reached the modem, so only the
    // receive side holds anything.
    if (purge != rfc::ComPurge::Transmit) {
        device_.droppedAtPort(held_, true);
        held_.clear();
    }
    reply(ComPortCommand::PurgeData, static_cast<std::uint8_t>(purge));
}

void PortSession::reply(ComPortCommand command, std::uint8_t value) {
    rfc::appendComPort(output_, rfc::ComPortSender::Server, command, value);
}

// --- modem side --------------------------------------------------------------------------------

void PortSession::onModemLines(const ModemLines& lines) {
    if (!comPortStarted_)
        return;  // the first report carries the levels as they are then
    const std::uint8_t levels = modemLevels(lines);
    const std::uint8_t changes = modemChanges(reportedLevels_, levels);
    const auto covered =
        static_cast<std::uint8_t>(((levels ^ reportedLevels_) | changes) & modemStateMask_);
    reportedLevels_ = levels;
    if (covered == 0)
        return;
    reply(ComPortCommand::NotifyModemstate, (levels | changes) & modemStateMask_);
    flush();
}

void PortSession::onCharacters(std::span<const ReceivedChar> characters) {
    std::vector<std::uint8_t> bytes;
    for (const ReceivedChar& character : characters) {
        if (const std::uint8_t errors = lineErrors(character); errors != 0) {
            // Report the error right before the character it belongs to.
            deliver(bytes);
            bytes.clear();
            notifyLineState(errors);
        }
        bytes.push_back(character.value);
    }
    deliver(bytes);
    flushDataSoon();
}

// At an unlimited air rate the modem hands characters over one by one, microseconds apart: a
// send for each would make the simulator the slowest part of any transfer. What arrives within
// kDataFlushDelay goes out in one send; a real UART's receive FIFO holds characters back for
// longer (its timeout is about four character times). Line-state reports still go at once.
void PortSession::flushDataSoon() {
    if (flushTimer_ == 0)
        flushTimer_ = loop_.callAt(loop_.now() + kDataFlushDelay, [this] {
            flushTimer_ = 0;
            flush();
        });
}

void PortSession::notifyLineState(std::uint8_t errors) {
    if (!comPortStarted_ || (errors & lineStateMask_) == 0)
        return;
    reply(ComPortCommand::NotifyLinestate, (kIdleLineState | errors) & lineStateMask_);
}

void PortSession::deliver(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    const bool holding =
        suspended_ || !held_.empty() || output_.size() - outputSent_ >= kMaxBacklog;
    if (!holding) {
        rfc::appendTelnetData(output_, bytes);
        return;
    }
    const std::size_t room = kMaxHeld - held_.size();
    held_.insert(held_.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
    if (bytes.size() > room) {
        // Counted and logged per burst: a client that suspends the flow for minutes meets one
        // overrun per received character.
        device_.lostToOverrun(bytes.subspan(room));
        notifyLineState(rfc::linestate::kOverrun);
    }
}

void PortSession::releaseHeld() {
    if (held_.empty() || suspended_)
        return;
    rfc::appendTelnetData(output_, held_);
    held_.clear();
}

}  // namespace sim
