/*
 * Sends Telnet and COM-PORT bytes to a simulator port and keeps a record of what comes back. The
 * send helpers encode into a buffer and pass it to sendRaw, while receiving happens only inside
 * readUntil, which feeds the decoder and so triggers the on... callbacks that append to the public
 * vectors. Nothing arrives in those vectors between calls, so a test has to read or sync before it
 * checks them. The records are not cleared either: to look at new messages only, note the size
 * beforehand and search from there.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace simtest {

namespace rfc = comm::rfc2217;

// Goes by the string's length, so NUL bytes inside it are kept.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
// allow.
RawClient::RawClient(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << "connecting to port " << port;
}

RawClient::~RawClient() {
    close(fd_);
}

void RawClient::sendRaw(const std::vector<std::uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed expectation; without it
    // SIGPIPE would end the whole test process.
    EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

void RawClient::sendData(const std::string& text) {
    std::vector<std::uint8_t> out;
    rfc::appendTelnetData(out, bytesOf(text));
    sendRaw(out);
}

void RawClient::sendNegotiation(std::uint8_t verb, std::uint8_t option) {
    std::vector<std::uint8_t> out;
    rfc::appendTelnetNegotiation(out, verb, option);
    sendRaw(out);
}

void RawClient::sendComPort(rfc::ComPortCommand command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out;
    rfc::appendComPort(out, rfc::ComPortSender::Client, command, value);
    sendRaw(out);
}

void RawClient::startComPort() {
    sendNegotiation(rfc::telnet::kWill, rfc::telnet::kOptionComPort);
}

// The condition is checked before the first read, so a call returns at once if the records already
// satisfy it. The 10 s cover the whole call, not each read.
bool RawClient::readUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && !closedByServer) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Leaving here also keeps a negative timeout away from poll, which would wait without
        // limit.
        if (left.count() <= 0)
            break;
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        std::uint8_t buffer[4096];
        const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
        // End of stream (0) and a read error (-1) both count as closed, and later calls then no
        // longer read.
        if (count <= 0) {
            closedByServer = true;
            break;
        }
        // The decoder is a member, so a sequence split across two reads is continued. One read can
        // also complete several messages before the condition is checked again.
        decoder_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)),
                      *this);
    }
    return done();
}

bool RawClient::sync() {
    constexpr std::uint8_t kSignatureReply = rfc::kServerOffset;
    const auto signatures = [this] {
        return std::count_if(messages.begin(), messages.end(),
                             [](const ServerMessage& m) { return m.code == kSignatureReply; });
    };
    // Earlier calls have left signature replies in the records, so only a rise in their number
    // marks the answer to this request.
    const auto before = signatures();
    sendComPort(rfc::ComPortCommand::Signature, {});
    return readUntil([&] { return signatures() > before; });
}

// Without a value any message with the code matches; an empty vector matches only a message
// without a value.
std::optional<RawClient::ServerMessage> RawClient::find(
    std::uint8_t code, std::optional<std::vector<std::uint8_t>> value, std::size_t from) const {
    for (std::size_t i = from; i < messages.size(); ++i) {
        if (messages[i].code == code && (!value || messages[i].value == *value)) {
            return messages[i];
        }
    }
    return std::nullopt;
}

bool RawClient::hasNegotiation(std::uint8_t verb, std::uint8_t option) const {
    return std::find(negotiations.begin(), negotiations.end(), rfc::Negotiation{verb, option}) !=
           negotiations.end();
}

void RawClient::onData(std::span<const std::uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
}

void RawClient::onNegotiation(std::uint8_t verb, std::uint8_t option) {
    negotiations.push_back(rfc::Negotiation{verb, option});
}

void RawClient::onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
    // The first payload byte is the code, so an empty payload has nothing to read. The time stored
    // is that of decoding, not of sending.
    if (option != rfc::telnet::kOptionComPort || payload.empty())
        return;
    messages.push_back(
        ServerMessage{payload[0], {payload.begin() + 1, payload.end()}, Clock::now()});
}

}  // namespace simtest
