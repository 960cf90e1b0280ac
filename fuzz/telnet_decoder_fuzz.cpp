// Feeds arbitrary bytes to the Telnet decoder, cut into chunks the input chooses, and checks
// what must hold for any stream: the same items whatever the cuts, and items that, encoded
// again and decoded in one piece, come back unchanged. Every subnegotiation also goes through
// the COM-PORT-OPTION parser and every negotiation through the option negotiator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rfc2217/com_port_option.h"
#include "rfc2217/option_negotiator.h"
#include "rfc2217/telnet_codec.h"

namespace {

using namespace comm::rfc2217;

struct Item {
    enum class Kind : std::uint8_t { Data, Negotiation, Subnegotiation, Command } kind;
    std::uint8_t a = 0;  // verb, option or command
    std::uint8_t b = 0;  // option of a negotiation
    std::vector<std::uint8_t> bytes;
    bool operator==(const Item&) const = default;
};

class Collector : public TelnetHandler {
  public:
    void onData(std::span<const std::uint8_t> bytes) override {
        if (items.empty() || items.back().kind != Item::Kind::Data)
            items.push_back({Item::Kind::Data, 0, 0, {}});
        items.back().bytes.insert(items.back().bytes.end(), bytes.begin(), bytes.end());
    }
    void onNegotiation(std::uint8_t verb, std::uint8_t option) override {
        items.push_back({Item::Kind::Negotiation, verb, option, {}});
        negotiator.receive(verb, option);
    }
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
        items.push_back({Item::Kind::Subnegotiation, option, 0, {payload.begin(), payload.end()}});
        if (option != telnet::kOptionComPort)
            return;
        if (auto message = parseComPort(payload)) {
            (void)message->baudrate();
            (void)message->byteValue();
        }
    }
    void onCommand(std::uint8_t command) override {
        items.push_back({Item::Kind::Command, command, 0, {}});
    }

    std::vector<Item> items;
    OptionNegotiator negotiator;
};

std::vector<std::uint8_t> encode(const std::vector<Item>& items) {
    std::vector<std::uint8_t> wire;
    for (const Item& item : items) {
        switch (item.kind) {
            case Item::Kind::Data:
                appendTelnetData(wire, item.bytes);
                break;
            case Item::Kind::Negotiation:
                appendTelnetNegotiation(wire, item.a, item.b);
                break;
            case Item::Kind::Subnegotiation:
                appendTelnetSubnegotiation(wire, item.a, item.bytes);
                break;
            case Item::Kind::Command:
                appendTelnetCommand(wire, item.a);
                break;
        }
    }
    return wire;
}

std::vector<Item> decodeWhole(std::span<const std::uint8_t> bytes) {
    TelnetDecoder decoder;
    Collector collector;
    decoder.feed(bytes, collector);
    return std::move(collector.items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the chunk length, the rest is the stream.
    const std::size_t chunk = data[0] % 17 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    TelnetDecoder decoder;
    Collector chunked;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        decoder.feed(stream.subspan(at, std::min(chunk, stream.size() - at)), chunked);

    if (chunked.items != decodeWhole(stream))
        std::abort();
    if (decodeWhole(encode(chunked.items)) != chunked.items)
        std::abort();
    return 0;
}
