// A bare Telnet client for the simulator's ports: it sends exactly the bytes a test gives and
// records what comes back, decoded into data, negotiations and COM-PORT messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rfc2217/com_port_option.h"
#include "rfc2217/option_negotiator.h"
#include "rfc2217/telnet_codec.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

class RawClient : private comm::rfc2217::TelnetHandler {
  public:
    /// A COM-PORT message from the server: its code (100 and up) and value.
    struct ServerMessage {
        std::uint8_t code;
        std::vector<std::uint8_t> value;
        Clock::time_point at;
    };

    /// Connects to 127.0.0.1:port; fails the test if that does not work.
    explicit RawClient(std::uint16_t port);
    ~RawClient() override;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void sendRaw(const std::vector<std::uint8_t>& bytes);
    void sendData(const std::string& text);
    void sendNegotiation(std::uint8_t verb, std::uint8_t option);
    void sendComPort(comm::rfc2217::ComPortCommand command, const std::vector<std::uint8_t>& value);
    /// WILL COM-PORT, as a client that uses the option says.
    void startComPort();

    /// Reads until `done()` holds, the server closes or 10 s pass; returns done().
    bool readUntil(const std::function<bool()>& done);
    /// Asks for the server's signature and reads up to its answer, so that everything the server
    /// sent before has arrived.
    bool sync();

    /// The first message with `code` (and `value`, if given) after the first `from` messages.
    std::optional<ServerMessage> find(std::uint8_t code,
                                      std::optional<std::vector<std::uint8_t>> value = {},
                                      std::size_t from = 0) const;
    bool has(std::uint8_t code, const std::vector<std::uint8_t>& value) const {
        return find(code, value).has_value();
    }
    bool hasNegotiation(std::uint8_t verb, std::uint8_t option) const;
    /// The connected socket, for tests that look at it or misuse it.
    int fd() const { return fd_; }

    std::vector<std::uint8_t> data;
    std::vector<comm::rfc2217::Negotiation> negotiations;
    std::vector<ServerMessage> messages;
    bool closedByServer = false;

  private:
    void onData(std::span<const std::uint8_t> bytes) override;
    void onNegotiation(std::uint8_t verb, std::uint8_t option) override;
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

    int fd_ = -1;
    comm::rfc2217::TelnetDecoder decoder_;
};

std::vector<std::uint8_t> bytesOf(const std::string& text);

}  // namespace simtest
