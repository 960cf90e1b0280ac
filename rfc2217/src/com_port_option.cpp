/*
 * Converts COM port option messages to and from bytes. parseComPort takes a payload that starts at
 * the command code and yields command, sender and value, which the accessors then read as numbers.
 * Both short encoders end in the span form of appendComPort, which frames the message and adds it
 * to the caller's buffer.
 */
#include "rfc2217/com_port_option.h"

#include "rfc2217/telnet_codec.h"

namespace comm::rfc2217 {

std::optional<std::uint32_t> ComPortMessage::baudrate() const {
    if (command != ComPortCommand::SetBaudrate || value.size() != 4)
        return std::nullopt;
    // Most significant byte first: 00 00 25 80 gives 9600. Each byte is widened before the shift,
    // since uint8_t would promote to signed int.
    return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
           std::uint32_t{value[2]} << 8 | std::uint32_t{value[3]};
}

std::optional<std::uint8_t> ComPortMessage::byteValue() const {
    if (value.size() != 1)
        return std::nullopt;
    return value[0];
}

std::optional<ComPortMessage> parseComPort(std::span<const std::uint8_t> payload) {
    if (payload.empty())
        return std::nullopt;
    std::uint8_t code = payload[0];
    ComPortSender sender = ComPortSender::Client;
    // Server codes are the client's raised by kServerOffset. The range check comes after the
    // subtraction, so one limit serves both senders.
    if (code >= kServerOffset) {
        code = static_cast<std::uint8_t>(code - kServerOffset);
        sender = ComPortSender::Server;
    }
    if (code > kLastComPortCommand)
        return std::nullopt;
    return ComPortMessage{static_cast<ComPortCommand>(code), sender, payload.subspan(1)};
}

void appendComPort(std::vector<std::uint8_t>& out, ComPortSender sender, ComPortCommand command,
                   std::span<const std::uint8_t> value) {
    const auto offset = sender == ComPortSender::Server ? kServerOffset : std::uint8_t{0};
    out.push_back(telnet::kIac);
    out.push_back(telnet::kSb);
    out.push_back(telnet::kOptionComPort);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) + offset));
    // A 0xFF in the value must be doubled or it would read as the start of IAC SE: baud rate 65280
    // (00 00 FF 00) goes out as 00 00 FF FF 00.
    appendTelnetData(out, value);
    out.push_back(telnet::kIac);
    out.push_back(telnet::kSe);
}

void appendComPort(std::vector<std::uint8_t>& out, ComPortSender sender, ComPortCommand command,
                   std::uint8_t value) {
    const std::uint8_t bytes[] = {value};
    appendComPort(out, sender, command, bytes);
}

void appendComPortBaudrate(std::vector<std::uint8_t>& out, ComPortSender sender,
                           std::uint32_t baudrate) {
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(baudrate >> 24), static_cast<std::uint8_t>(baudrate >> 16),
        static_cast<std::uint8_t>(baudrate >> 8), static_cast<std::uint8_t>(baudrate)};
    appendComPort(out, sender, ComPortCommand::SetBaudrate, bytes);
}

}  // namespace comm::rfc2217
