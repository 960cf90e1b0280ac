// The network backend: a serial port on a remote RFC 2217 server ("rfc2217://host:port", with
// the options of endpoint.h), as ser2net and device servers offer it, and as the radio-link
// simulator serves its modems.
//
// One reader thread per connection decodes everything the server sends: data goes to the input
// queue, modem and line state reports to cached bits, and each raises its device events. It is
// also the one that pushes out what the socket could not take at once, so a caller never waits
// on the network except in write(), whose waiting the device interface defines. The thread
// sleeps in one OS wait (tcp_socket.h: poll() on Linux, WaitForMultipleObjects on Windows) until
// the socket, a caller or close() has something for it; an idle connection costs no wake-ups at
// all.
//
// Opening succeeds only once the server has agreed to COM-PORT-OPTION (answered our WILL with
// DO). Real servers do so within a millisecond; a peer that refuses, or says nothing within the
// bound ("?timeout=", 2 s by default), is no RFC 2217 port, and the open fails with that reason
// instead of handing out a port whose settings go nowhere. Failed opens raise CommError (kind
// Open) with a sentence on what was wrong: the name, the host lookup, the connection or the
// agreement.
//
// Apart from that agreement nothing here waits for a server's reply to a setting: real servers
// leave many unanswered (ser2net on a pseudo-terminal answers no RTS or DTR change), so replies
// are only read.
//
// Everything queued for the server is bounded: data by kOutputLimit (write() waits for room),
// settings and our answers to the server's negotiation by kControlReserve beyond that. A server
// that keeps the queue full past both bounds (one that never reads and storms DO/DONT, say) is
// broken: the connection is reset and the device is gone. Any end that leaves bytes unsent,
// queued here or in the socket, is a reset (a close discards what has not gone out), so that a
// server that reads nothing still learns of it; with everything sent the end is orderly.
//
// A device that is gone (the server closed or reset the connection, or broke the protocol) stays
// gone: every call answers ENODEV, after the bytes and events that arrived before the end have
// been collected.
//
// Error codes are errno values on every OS, as tcp_socket.h gives them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/device.h"
#include "comm/wait_event.h"
#include "device_users.h"
#include "rfc2217/endpoint.h"
#include "rfc2217/option_negotiator.h"
#include "rfc2217/telnet_codec.h"
#include "tcp_socket.h"

namespace comm::rfc2217 {

class Rfc2217Device final : public Device, private TelnetHandler {
  public:
    /// Received data held before the reader stops taking more from the socket, so that TCP
    /// holds the server back instead of this queue growing without end.
    static constexpr std::size_t kInputLimit = 64 * 1024;
    /// Encoded bytes queued for the socket before write() waits for room.
    static constexpr std::size_t kOutputLimit = 64 * 1024;
    /// Room beyond kOutputLimit for settings and negotiation answers, which cannot wait; a server
    /// that lets the queue grow past it is dropped.
    static constexpr std::size_t kControlReserve = 16 * 1024;

    /// Takes over a connected socket.
    explicit Rfc2217Device(net::TcpSocket socket);
    ~Rfc2217Device() override;
    Rfc2217Device(const Rfc2217Device&) = delete;
    Rfc2217Device& operator=(const Rfc2217Device&) = delete;

    /// Starts the reader, negotiates the Telnet options and asks the server for its modem and
    /// line state reports. Waits at most `negotiationTimeout` for the server's agreement to
    /// COM-PORT-OPTION; false with the reason when it refuses, stays silent or goes away.
    bool start(std::chrono::milliseconds negotiationTimeout, OpenFailure& failure);

    int writeDcb(const Dcb& dcb) override;
    int setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
    int setTimeouts(const CommTimeouts& timeouts) override;
    int setEventMask(std::uint32_t mask) override;
    int escape(EscapeFunction function) override;
    int modemStatus(std::uint32_t& bits) override;
    std::int64_t modemStatusTime() override;
    int clearErrors(CommStatus& status) override;
    int read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override;
    int write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
              std::uint32_t timeoutMs, const WaitEvent* stop, bool all) override;
    int waitEvent(std::uint32_t& events, const WaitEvent& stop) override;
    void close() override;

  private:
    // TelnetHandler: run on the reader thread with mutex_ held.
    void onData(std::span<const std::uint8_t> bytes) override;
    void onNegotiation(std::uint8_t verb, std::uint8_t option) override;
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

    void readerLoop();
    /// Waits on the socket and serves it until close() or the connection's loss.
    void serveConnection();
    /// Takes what the socket holds and decodes it; false once the connection is gone.
    bool receive(std::span<std::uint8_t> buffer);

    // All with mutex_ held.
    int usableLocked() const;
    bool agreedLocked(std::chrono::milliseconds waited, OpenFailure& failure) const;
    std::size_t queuedOutputLocked() const { return output_.size() - outputHead_; }
    void sendLocked(const std::vector<std::uint8_t>& wire);
    /// False, with the connection dropped, once the output queue has outgrown its bounds.
    bool withinBoundLocked();
    void flushLocked();
    void raiseLocked(std::uint32_t events);
    void loseConnectionLocked(int error);
    /// Ends the connection: in order, or with a reset when bytes are left unsent.
    void endConnectionLocked();
    void updateSignalsLocked();

    /// Blocks until `ready`, `stop` (may be null) or close() is signalled, or timeoutMs (-1: no
    /// limit) passes. Called without the lock.
    void sleepOn(const WaitEvent& ready, const WaitEvent* stop, int timeoutMs);

    /// Counts a caller that may sleep outside the lock, so that close() can wait for it to leave.
    class BlockingCall;

    net::TcpSocket socket_;
    std::mutex mutex_;
    DeviceUsers users_;
    bool closed_ = false;
    int lostError_ = 0;  // why the connection ended; the calls answer ENODEV from then on

    TelnetDecoder decoder_;  // reader thread only
    OptionNegotiator negotiator_;
    std::deque<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::size_t outputHead_ = 0;
    bool dataQueued_ = false;
    std::uint32_t eventMask_ = 0;
    std::uint32_t pendingEvents_ = 0;
    std::uint32_t modemStatus_ = 0;
    std::int64_t modemStatusNs_ = 0;  // when a notification last changed modemStatus_
    std::uint32_t lineErrors_ = 0;
    std::uint8_t eventChar_ = 0;

    WaitEvent closing_;      // signalled by close()
    WaitEvent wakeReader_;   // the reader has to look at the queues again
    WaitEvent eventsReady_;  // while a masked event is pending or the connection is lost
    WaitEvent outputRoom_;   // while the output queue takes more or the connection is lost
    WaitEvent negotiated_;   // once COM-PORT-OPTION is settled or the connection is lost
    bool eventsReadySignalled_ = false;
    bool outputRoomSignalled_ = false;

    std::thread reader_;
};

/// Opens "rfc2217://host:port[?options]"; raises CommError (kind Open) with the errno and the
/// reason in the "Unable to open specified device" message when it cannot.
std::shared_ptr<Device> openRfc2217Device(const std::string& url);

}  // namespace comm::rfc2217
