/*
 * Checks the Telnet codec against byte sequences written out as hex. For decoding, the bytes go
 * through a TelnetDecoder into a Recorder, whose callbacks turn each event into a line of text,
 * and the lines are compared with the expected list. The tables of well-formed and malformed input
 * are run whole and in pieces, since a TCP stream may be cut anywhere. The encoder functions are
 * compared with fixed wire bytes, and a final round trip feeds their output back to the decoder.
 */
#include "rfc2217/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfc2217/com_port_option.h"
#include "wire_bytes.h"

namespace {

using comm::rfc2217::appendComPort;
using comm::rfc2217::appendComPortBaudrate;
using comm::rfc2217::appendTelnetCommand;
using comm::rfc2217::appendTelnetData;
using comm::rfc2217::appendTelnetNegotiation;
using comm::rfc2217::appendTelnetSubnegotiation;
using comm::rfc2217::ComControl;
using comm::rfc2217::ComPortCommand;
using comm::rfc2217::ComPortSender;
using comm::rfc2217::TelnetDecoder;
using comm::rfc2217::TelnetFault;
using rfc2217test::Bytes;
using rfc2217test::concat;
using rfc2217test::hex;
using rfc2217test::text;
using rfc2217test::toHex;

// Writes what the decoder reports as one line per item; neighbouring data runs are joined, so
// the record does not depend on where the input was cut.
class Recorder : public comm::rfc2217::TelnetHandler {
  public:
    // The space after "data" is added with the first bytes, so a later run finds the prefix and
    // extends the same line: 68 and then 65 give "data 68 65", just as both at once do. An event
    // of another kind in between starts a new data line.
    void onData(std::span<const std::uint8_t> bytes) override {
        if (items.empty() || !items.back().starts_with("data "))
            items.emplace_back("data");
        items.back() += ' ';
        items.back() += toHex(Bytes(bytes.begin(), bytes.end()));
    }
    void onNegotiation(std::uint8_t verb, std::uint8_t option) override {
        items.push_back("neg " + toHex({verb, option}));
    }
    void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
        // The option goes in front of the payload, so the line reads as the wire does between ff
        // fa and ff f0, with doubled ff bytes reduced to one.
        Bytes all{option};
        all.insert(all.end(), payload.begin(), payload.end());
        items.push_back("sb " + toHex(all));
    }
    void onCommand(std::uint8_t command) override { items.push_back("cmd " + toHex({command})); }
    void onFault(TelnetFault fault) override {
        // Recorded by number, which ties the expected lists to the enum's values: 0 appears for an
        // unterminated subnegotiation, 1 for an overlong one and 2 for an empty one.
        items.push_back("fault " + std::to_string(static_cast<int>(fault)));
    }
    std::vector<std::string> items;
};

// One decoder takes all the chunks, so a sequence begun in one can finish in the next. A sequence
// still open at the end leaves no line.
std::vector<std::string> decode(const std::vector<Bytes>& chunks) {
    TelnetDecoder decoder;
    Recorder recorder;
    for (const Bytes& chunk : chunks)
        decoder.feed(chunk, recorder);
    return recorder.items;
}

struct WireCase {
    const char* name;
    Bytes wire;
    std::vector<std::string> items;
};

// GoogleTest builds the test's name from this, so names in the tables must be unique and hold only
// letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<WireCase>& info) {
    return info.param.name;
}
// GoogleTest finds this by argument-dependent lookup and shows a failing parameter as hex.
void PrintTo(const WireCase& c, std::ostream* out) {
    *out << toHex(c.wire);
}

// Sequences seen on the wire from ser2net and pySerial, in both directions.
const std::vector<WireCase> kWellFormed = {
    {"ClientOpening",
     hex("ff fb 2c ff fb 00 ff fd 00 ff fb 03 ff fd 03"),
     {"neg fb 2c", "neg fb 00", "neg fd 00", "neg fb 03", "neg fd 03"}},
    {"Ser2netBurst",
     hex("ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c"),
     {"neg fb 03", "neg fd 03", "neg fb 01", "neg fe 01", "neg fd 00", "neg fb 00", "neg fd 2c"}},
    {"SetBaud9600", hex("ff fa 2c 01 00 00 25 80 ff f0"), {"sb 2c 01 00 00 25 80"}},
    {"ReplyBaud115200", hex("ff fa 2c 65 00 01 c2 00 ff f0"), {"sb 2c 65 00 01 c2 00"}},
    {"Baud255Doubled", hex("ff fa 2c 01 00 00 00 ff ff ff f0"), {"sb 2c 01 00 00 00 ff"}},
    {"Baud65535Doubled", hex("ff fa 2c 65 00 00 ff ff ff ff ff f0"), {"sb 2c 65 00 00 ff ff"}},
    {"ModemMaskDoubled", hex("ff fa 2c 0b ff ff ff f0"), {"sb 2c 0b ff"}},
    {"Signature", hex("ff fa 2c 64 73 65 72 32 6e 65 74 ff f0"), {"sb 2c 64 73 65 72 32 6e 65 74"}},
    {"LoneSeInsideValue", hex("ff fa 2c 0b f0 ff f0"), {"sb 2c 0b f0"}},
    {"NotifyBetweenData",
     concat({text("he"), hex("ff fa 2c 6b b1 ff f0"), text("llo")}),
     {"data 68 65", "sb 2c 6b b1", "data 6c 6c 6f"}},
    {"DataFfDoubled", hex("68 65 6c 6c 6f ff ff 77 6f"), {"data 68 65 6c 6c 6f ff 77 6f"}},
    {"DataOnlyFf", hex("ff ff 01 ff ff"), {"data ff 01 ff"}},
    {"OtherCommands", hex("ff f1 ff f6 ff f3 41"), {"cmd f1", "cmd f6", "cmd f3", "data 41"}},
    {"NegotiationOfOptionFf", hex("ff fb ff"), {"neg fb ff"}},
};

class WellFormed : public testing::TestWithParam<WireCase> {};

TEST_P(WellFormed, DecodesTheSameAtEverySplitPoint) {
    const WireCase& c = GetParam();
    EXPECT_EQ(decode({c.wire}), c.items);
    for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
        // Starting at cut makes the middle chunk empty on the first round, which covers a plain
        // split in two and an empty feed. The 10 bytes of SetBaud9600 give 45 pairs of cuts.
        for (std::size_t cut2 = cut; cut2 < c.wire.size(); ++cut2) {
            const auto begin = c.wire.begin();
            EXPECT_EQ(decode({Bytes(begin, begin + cut), Bytes(begin + cut, begin + cut2),
                              Bytes(begin + cut2, c.wire.end())}),
                      c.items)
                << "cut at " << cut << " and " << cut2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wire, WellFormed, testing::ValuesIn(kWellFormed), caseName);

// Broken input and what must survive it. The truncated cases expect no fault, since the decoder
// cannot tell a cut-off sequence from one whose rest is still on its way.
const std::vector<WireCase> kMalformed = {
    // The lost IAC SE costs the subnegotiation; the IAC that follows is decoded normally.
    {"UnterminatedBeforeNegotiation",
     hex("ff fa 2c 01 00 ff fb 00 41"),
     {"fault 0", "neg fb 00", "data 41"}},
    {"UnterminatedBeforeNewSb",
     hex("ff fa 2c 05 ff fa 2c 6b 10 ff f0"),
     {"fault 0", "sb 2c 6b 10"}},
    {"EmptySubnegotiation", hex("ff fa ff f0 42"), {"fault 2", "data 42"}},
    {"SeOutsideSubnegotiation", hex("ff f0 43"), {"cmd f0", "data 43"}},
    {"Truncated", hex("ff fa 2c 01 00 00"), {}},
    {"TruncatedNegotiation", hex("41 ff fd"), {"data 41"}},
};

class Malformed : public testing::TestWithParam<WireCase> {};

TEST_P(Malformed, IsDroppedAndDecodingGoesOn) {
    const WireCase& c = GetParam();
    EXPECT_EQ(decode({c.wire}), c.items);
    // The same buffer is overwritten for each feed, so a decoder that kept a view of earlier input
    // instead of its own copy would report wrong bytes.
    Bytes oneByte(1);
    TelnetDecoder decoder;
    Recorder recorder;
    for (std::uint8_t b : c.wire) {
        oneByte[0] = b;
        decoder.feed(oneByte, recorder);
    }
    EXPECT_EQ(recorder.items, c.items);
}

INSTANTIATE_TEST_SUITE_P(Wire, Malformed, testing::ValuesIn(kMalformed), caseName);

// The excess must cost exactly one fault, and the decoder has to go on discarding up to the
// closing ff f0; otherwise some of the 100000 bytes would turn up as data or as further faults.
// The "ok" and the notification behind it show that decoding resumes.
TEST(TelnetDecoder, DropsAnOverlongSubnegotiationWithoutGrowing) {
    Bytes wire = hex("ff fa 2c 00");
    wire.insert(wire.end(), 100000, 'x');
    const Bytes tail = concat({hex("ff f0"), text("ok"), hex("ff fa 2c 6b 10 ff f0")});
    wire.insert(wire.end(), tail.begin(), tail.end());
    EXPECT_EQ(decode({wire}), (std::vector<std::string>{"fault 1", "data 6f 6b", "sb 2c 6b 10"}));
}

TEST(TelnetDecoder, KeepsASubnegotiationOfExactlyTheLimit) {
    // Every 0xff inside is doubled on the wire; the limit counts un-doubled bytes.
    Bytes doubled;
    // The option byte 44 (2c) and kMaxSubnegotiation - 1 payload bytes add up to the limit, while
    // the payload takes twice its size on the wire.
    appendTelnetSubnegotiation(doubled, 44, Bytes(TelnetDecoder::kMaxSubnegotiation - 1, 0xff));
    const auto items = decode({doubled});
    ASSERT_EQ(items.size(), 1u);
    // A dropped subnegotiation would also leave one line, a fault, so the count alone proves
    // nothing.
    EXPECT_TRUE(items[0].starts_with("sb 2c ff ff"));
}

// Without the reset, "A" would be taken as one more payload byte of the open subnegotiation and
// nothing would be recorded.
TEST(TelnetDecoder, ResetForgetsAPartialSequence) {
    TelnetDecoder decoder;
    Recorder recorder;
    decoder.feed(hex("ff fa 2c 01"), recorder);
    decoder.reset();
    decoder.feed(text("A"), recorder);
    EXPECT_EQ(recorder.items, (std::vector<std::string>{"data 41"}));
}

struct EncodeCase {
    const char* name;
    Bytes built;
    Bytes wire;
};

// The append functions write to the end of a buffer they are given; this hands them an empty one
// and returns it, so that each case can be built inside the table.
Bytes build(auto&& append) {
    Bytes out;
    append(out);
    return out;
}

TEST(TelnetEncoder, BuildsTheBytesPeersSend) {
    // The sender decides the command byte: the server's is the client's plus 100, so setting the
    // rate is 01 from the client and 65 in the reply. Rates travel as four bytes, highest first:
    // 9600 is 0x2580, hence 00 00 25 80.
    const auto client = ComPortSender::Client;
    const auto server = ComPortSender::Server;
    const std::vector<EncodeCase> cases = {
        {"will 44", build([](Bytes& o) { appendTelnetNegotiation(o, 251, 44); }), hex("ff fb 2c")},
        {"nop", build([](Bytes& o) { appendTelnetCommand(o, 241); }), hex("ff f1")},
        {"data", build([](Bytes& o) { appendTelnetData(o, text("hello\xffworld")); }),
         hex("68 65 6c 6c 6f ff ff 77 6f 72 6c 64")},
        {"baud 9600", build([&](Bytes& o) { appendComPortBaudrate(o, client, 9600); }),
         hex("ff fa 2c 01 00 00 25 80 ff f0")},
        {"baud 115200", build([&](Bytes& o) { appendComPortBaudrate(o, client, 115200); }),
         hex("ff fa 2c 01 00 01 c2 00 ff f0")},
        {"baud 255", build([&](Bytes& o) { appendComPortBaudrate(o, client, 255); }),
         hex("ff fa 2c 01 00 00 00 ff ff ff f0")},
        {"baud 65535", build([&](Bytes& o) { appendComPortBaudrate(o, client, 65535); }),
         hex("ff fa 2c 01 00 00 ff ff ff ff ff f0")},
        {"reply 9600", build([&](Bytes& o) { appendComPortBaudrate(o, server, 9600); }),
         hex("ff fa 2c 65 00 00 25 80 ff f0")},
        {"datasize",
         build([&](Bytes& o) { appendComPort(o, client, ComPortCommand::SetDatasize, 8); }),
         hex("ff fa 2c 02 08 ff f0")},
        {"rts on", build([&](Bytes& o) {
             appendComPort(o, client, ComPortCommand::SetControl,
                           static_cast<std::uint8_t>(ComControl::RtsOn));
         }),
         hex("ff fa 2c 05 0b ff f0")},
        {"rts reply", build([&](Bytes& o) {
             // Only the command byte differs from the client's request: 05 becomes 69, and the
             // value 0b stays.
             appendComPort(o, server, ComPortCommand::SetControl,
                           static_cast<std::uint8_t>(ComControl::RtsOn));
         }),
         hex("ff fa 2c 69 0b ff f0")},
        {"modem mask ff", build([&](Bytes& o) {
             // A value of ff is doubled inside a subnegotiation just as it is in data.
             appendComPort(o, client, ComPortCommand::SetModemstateMask, 0xff);
         }),
         hex("ff fa 2c 0b ff ff ff f0")},
        {"purge both",
         build([&](Bytes& o) { appendComPort(o, client, ComPortCommand::PurgeData, 3); }),
         hex("ff fa 2c 0c 03 ff f0")},
        {"notify modem",
         build([&](Bytes& o) { appendComPort(o, server, ComPortCommand::NotifyModemstate, 0xb0); }),
         hex("ff fa 2c 6b b0 ff f0")},
        {"signature", build([&](Bytes& o) {
             appendComPort(o, server, ComPortCommand::Signature, text("ser2net"));
         }),
         hex("ff fa 2c 64 73 65 72 32 6e 65 74 ff f0")},
        {"suspend", build([&](Bytes& o) {
             // With no value, the closing ff f0 follows the command byte directly.
             appendComPort(o, client, ComPortCommand::FlowControlSuspend, Bytes{});
         }),
         hex("ff fa 2c 08 ff f0")},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(toHex(c.built), toHex(c.wire)) << c.name;
}

TEST(TelnetEncoder, DecodingUndoesEncoding) {
    Bytes all(256);
    // Counts down from 255 so that ff comes first and is still included when only the front part
    // is taken for the subnegotiation below.
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    // Leaves one byte of the limit for the option. The 256 bytes of the source suffice only while
    // kMaxSubnegotiation is at most 257.
    const Bytes longest(all.begin(), all.begin() + TelnetDecoder::kMaxSubnegotiation - 1);
    Bytes wire;
    appendTelnetData(wire, all);
    appendTelnetSubnegotiation(wire, 44, longest);
    std::vector<std::string> expected = {"data " + toHex(all)};
    expected.push_back("sb 2c " + toHex(longest));
    EXPECT_EQ(decode({wire}), expected);
}

}  // namespace
