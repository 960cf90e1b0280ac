// One client connection on a simulated port: the server side of a Telnet session with the
// COM-PORT option. It bridges the client's line settings, RTS, DTR and data to the device on the
// port (a modem or the loopback plug) and the device's status lines and received characters
// back to the client.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rfc2217/com_port_option.h"
#include "rfc2217/option_negotiator.h"
#include "rfc2217/telnet_codec.h"
#include "sim/event_log.h"
#include "sim/event_loop.h"
#include "sim/serial_device.h"

namespace sim {

class PortSession : private comm::rfc2217::TelnetHandler, private SerialPeer {
  public:
    /// The SIGNATURE this server gives.
    static constexpr const char* kSignature = "kl550r-sim";
    /// Received characters held while the client has suspended the flow, at most.
    static constexpr std::size_t kMaxHeld = 64 * 1024;
    /// Bytes queued for a client that does not read before received data is held back.
    static constexpr std::size_t kMaxBacklog = 256 * 1024;
    /// Bytes queued for a client at most. Beyond the backlog only answers and notifications
    /// come, as many as the client asks for or the lines change; a client that lets them pile
    /// up this far does not read and is disconnected.
    static constexpr std::size_t kMaxQueued = kMaxBacklog + 64 * 1024;

    /// Takes over the connected socket `fd` and attaches to `device`. `onClosed` runs once the
    /// connection has ended; the owner may destroy the session after that call has returned.
    PortSession(EventLoop& loop, SerialDevice& device, int fd, std::string peerName, EventLog& log,
                std::function<void()> onClosed);
    ~PortSession() override;
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    /// Ends the connection as if the client had closed it (logged, modem detached, `onClosed`
    /// called).
    void end() { close(); }

  private:
    struct ControlState {
        std::uint8_t outboundFlow;
        std::uint8_t inboundFlow;
        bool dtr = false;
        bool breakOn = false;
    };

    // Socket side.
    void onSocketEvents(std::uint32_t events);
    void readFromClient();
    /// Decodes what the client sent as far as the modem's serial side takes it.
    void takeFromClient();
    void updateEvents();
    void flush();
    /// Sends what is queued; true when all of it has gone.
    bool sendQueued();
    void onSocketFull();
    void waitWritable(bool on);
    /// Ends the connection and tells the owner.
    void close();
    void closeSoon();
    /// Releases the socket and the modem.
    void shutdown();

    // Telnet side.
    void onData(std::span<const std::uint8_t> bytes) override;
    void onNegotiation(std::uint8_t verb, std::uint8_t option) override;
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
    void sendNegotiation(const std::optional<comm::rfc2217::Negotiation>& negotiation);
    void startComPort();
    void onComPort(const comm::rfc2217::ComPortMessage& message);
    void onSignature(std::span<const std::uint8_t> value);
    void onBaudrate(const comm::rfc2217::ComPortMessage& message);
    void onFrameSetting(const comm::rfc2217::ComPortMessage& message);
    void onControl(std::optional<std::uint8_t> value);
    void onPurge(std::optional<std::uint8_t> value);
    /// Sets a line the modem does not act on (DTR, BREAK) and logs a change.
    void setLogged(bool& line, bool on, const char* name);
    void reply(comm::rfc2217::ComPortCommand command, std::uint8_t value);
    void applyLineFormat(const LineFormat& format);

    // Modem side.
    void onModemLines(const ModemLines& lines) override;
    void onCharacters(std::span<const ReceivedChar> characters) override;
    void onSerialInputIdle() override;
    void notifyLineState(std::uint8_t errors);
    void sendModemState(std::uint8_t changes);
    /// Passes received data on, or holds it while the client suspends the flow or lags behind.
    void deliver(std::span<const std::uint8_t> bytes);
    void releaseHeld();
    /// Sends the received characters queued so far a moment later, together with those that
    /// follow them within kDataFlushDelay.
    void flushDataSoon();
    static constexpr std::chrono::microseconds kDataFlushDelay{100};

    EventLoop& loop_;
    SerialDevice& device_;
    int fd_;
    const std::string peerName_;
    EventLog& log_;
    std::function<void()> onClosed_;
    TimerId closeTimer_ = 0;
    TimerId flushTimer_ = 0;  // received characters wait for it (flushDataSoon)
    bool waitingWritable_ = false;
    std::uint32_t watchedEvents_ = EPOLLIN;

    comm::rfc2217::TelnetDecoder decoder_;
    comm::rfc2217::OptionNegotiator negotiator_;
    bool comPortStarted_ = false;
    std::uint8_t lineStateMask_ = 0;
    std::uint8_t modemStateMask_ = 0xff;
    std::uint8_t reportedLevels_ = 0;
    ControlState control_;
    bool suspended_ = false;

    // Read from the client and not decoded yet: the modem takes data no faster than its serial
    // line carries it, and what follows data waits until the data has been taken. The socket
    // is not read while anything waits here, so the rest stays in the TCP connection.
    std::vector<std::uint8_t> input_;
    std::size_t inputDecoded_ = 0;

    std::vector<std::uint8_t> output_;
    std::size_t outputSent_ = 0;
    std::vector<std::uint8_t> held_;
};

}  // namespace sim
