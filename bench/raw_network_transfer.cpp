// The reference for the RFC 2217 transfer: what the machine allows a client of the simulator,
// with two non-blocking sockets and poll() on one thread and only the Telnet it cannot do
// without. The sender says WILL COM-PORT-OPTION and SET-CONTROL RTS ON, waits for the CTS
// report and sends its blocks with every 0xFF doubled; the receiver undoes the doubling and
// skips the server's negotiations and reports. Both use the codec library the simulator uses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "network_transfer.h"
#include "network_transfer_support.h"
#include "rfc2217/com_port_option.h"
#include "rfc2217/telnet_codec.h"

namespace bench {

namespace {

namespace rfc = comm::rfc2217;
namespace telnet = comm::rfc2217::telnet;

constexpr int kStallTimeoutMs = 5000;

// The simulator's ports listen on loopback: "rfc2217://127.0.0.1:PORT".
std::uint16_t loopbackPort(const std::string& url) {
    const std::string prefix = "rfc2217://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0)
        throw std::runtime_error("not a loopback port: " + url);
    return static_cast<std::uint16_t>(std::stoul(url.substr(prefix.size())));
}

// A connected non-blocking TCP socket, without Nagle's delay as our network backend has it.
class Connection {
  public:
    explicit Connection(const std::string& url) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(loopbackPort(url));
        check(
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
            "connect to " + url);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        check(::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0, "O_NONBLOCK");
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }

    /// Sends all of `wire`, waiting for room when the socket is full (setup only).
    void sendAll(const std::vector<std::uint8_t>& wire) const {
        std::size_t sent = 0;
        while (sent < wire.size()) {
            const ssize_t put = ::send(fd_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (put > 0)
                sent += static_cast<std::size_t>(put);
            else if (!wait(POLLOUT))
                throw std::runtime_error("the simulator takes nothing");
        }
    }

    /// Waits for something to read and feeds it to `decoder`; false after kStallTimeoutMs of
    /// silence.
    bool receiveInto(rfc::TelnetDecoder& decoder, rfc::TelnetHandler& handler) const {
        std::array<std::uint8_t, 4096> buffer;
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                decoder.feed(std::span(buffer.data(), static_cast<std::size_t>(got)), handler);
                return true;
            }
            check(got < 0 && (errno == EAGAIN || errno == EINTR), "receive");
            if (!wait(POLLIN))
                return false;
        }
    }

  private:
    bool wait(short events) const {
        pollfd ready{fd_, events, 0};
        return ::poll(&ready, 1, kStallTimeoutMs) > 0;
    }

    int fd_ = -1;
};

// Notes whether the server has reported CTS on.
class CtsWatch : public rfc::TelnetHandler {
  public:
    bool cts = false;

    void onData(std::span<const std::uint8_t>) override {}
    void onNegotiation(std::uint8_t, std::uint8_t) override {}
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
        const auto message = rfc::parseComPort(payload);
        if (option != telnet::kOptionComPort || !message ||
            message->command != rfc::ComPortCommand::NotifyModemstate)
            return;
        cts = (message->byteValue().value_or(0) & rfc::modemstate::kCts) != 0;
    }
};

// Copies the data bytes into the receive buffer; more than it holds counts as a mismatch.
class DataSink : public rfc::TelnetHandler {
  public:
    explicit DataSink(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

    std::size_t received = 0;
    bool overflow = false;

    void onData(std::span<const std::uint8_t> bytes) override {
        const std::size_t taken = std::min(bytes.size(), buffer_.size() - received);
        std::copy_n(bytes.begin(), taken, buffer_.begin() + static_cast<std::ptrdiff_t>(received));
        received += taken;
        overflow = overflow || taken < bytes.size();
    }
    void onNegotiation(std::uint8_t, std::uint8_t) override {}
    void onSubnegotiation(std::uint8_t, std::span<const std::uint8_t>) override {}

  private:
    std::span<std::uint8_t> buffer_;
};

void keyUp(const Connection& sender) {
    std::vector<std::uint8_t> wire;
    rfc::appendTelnetNegotiation(wire, telnet::kWill, telnet::kOptionComPort);
    rfc::appendComPort(wire, rfc::ComPortSender::Client, rfc::ComPortCommand::SetControl,
                       static_cast<std::uint8_t>(rfc::ComControl::RtsOn));
    sender.sendAll(wire);
    rfc::TelnetDecoder decoder;
    CtsWatch watch;
    while (!watch.cts)
        if (!sender.receiveInto(decoder, watch))
            throw std::runtime_error("the simulator did not grant CTS on port A");
}

// The transfer proper: the next block is encoded when the last one has gone; poll() waits for
// room on A or data on B, whichever comes. One decoder reads B from its first byte on.
class RawTransfer {
  public:
    RawTransfer(const Connection& receiver, std::span<const std::uint8_t> data, std::size_t block,
                std::span<std::uint8_t> buffer)
        : receiver_(receiver), data_(data), block_(block), sink_(buffer) {}

    /// Reads the server's first negotiations on B: from then on the simulator has a session for
    /// B, so no byte is lost for want of a receiver.
    void awaitGreeting() {
        if (!receiver_.receiveInto(decoder_, sink_))
            throw std::runtime_error("the simulator did not greet on port B");
    }

    /// Sends the payload from `sender` and receives it on B. False when nothing moved for
    /// kStallTimeoutMs or more bytes came than were sent.
    bool run(const Connection& sender) {
        while (sink_.received < data_.size()) {
            if (wireSent_ == wire_.size() && offset_ < data_.size())
                encodeNextBlock();
            const short output = wireSent_ < wire_.size() ? POLLOUT : 0;
            std::array<pollfd, 2> ready{{{receiver_.fd(), POLLIN, 0}, {sender.fd(), output, 0}}};
            if (::poll(ready.data(), ready.size(), kStallTimeoutMs) == 0)
                return false;
            if ((ready[1].revents & POLLOUT) != 0)
                sendSome(sender);
            if ((ready[0].revents & POLLIN) != 0)
                receiveSome();
        }
        return !sink_.overflow;
    }

  private:
    void encodeNextBlock() {
        const std::size_t size = std::min(block_, data_.size() - offset_);
        wire_.clear();
        wireSent_ = 0;
        rfc::appendTelnetData(wire_, data_.subspan(offset_, size));
        offset_ += size;
    }

    void sendSome(const Connection& sender) {
        const ssize_t put =
            ::send(sender.fd(), wire_.data() + wireSent_, wire_.size() - wireSent_, MSG_NOSIGNAL);
        if (put > 0)
            wireSent_ += static_cast<std::size_t>(put);
        else
            check(put < 0 && (errno == EAGAIN || errno == EINTR), "send");
    }

    void receiveSome() {
        const ssize_t got = ::recv(receiver_.fd(), chunk_.data(), chunk_.size(), 0);
        if (got > 0)
            decoder_.feed(std::span(chunk_.data(), static_cast<std::size_t>(got)), sink_);
        else
            check(got < 0 && (errno == EAGAIN || errno == EINTR), "receive");
    }

    const Connection& receiver_;
    std::span<const std::uint8_t> data_;
    std::size_t block_;
    std::size_t offset_ = 0;
    std::vector<std::uint8_t> wire_;
    std::size_t wireSent_ = 0;
    std::array<std::uint8_t, 65536> chunk_{};
    rfc::TelnetDecoder decoder_;
    DataSink sink_;
};

}  // namespace

NetworkSample rawThroughSimulator(const std::string& simulator, std::span<const std::uint8_t> data,
                                  std::size_t block) {
    SimulatorProcess sim(simulator, unlimitedLinkArguments());
    std::vector<std::uint8_t> buffer(data.size());
    const Connection receiver(sim.urlB());
    RawTransfer transfer(receiver, data, block, buffer);
    transfer.awaitGreeting();
    const Connection sender(sim.urlA());
    keyUp(sender);

    const TransferClock clock(sim);
    const bool complete = transfer.run(sender);
    return clock.stop(complete && std::equal(buffer.begin(), buffer.end(), data.begin()));
}

}  // namespace bench
