// The simulator's RFC 2217 ports over TCP on 127.0.0.1, driven by a bare Telnet client.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_client.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace simtest {
namespace {

namespace rfc = comm::rfc2217;
namespace telnet = comm::rfc2217::telnet;
using rfc::ComPortCommand;
using rfc::Negotiation;
using std::chrono::milliseconds;

constexpr milliseconds kKeyingDelay{50};

// The enum is converted to a number before adding, and the sum, an int by then, is narrowed back
// to the byte that appears on the wire.
constexpr std::uint8_t reply(ComPortCommand command) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) + rfc::kServerOffset);
}
// The same code carries both the modem's unasked notifications and the answer to a client's poll.
constexpr std::uint8_t kModemStateReply = reply(ComPortCommand::NotifyModemstate);
// The state of a modem port with no carrier and RTS off; no change bits are set in it.
constexpr std::uint8_t kDsrOnly = rfc::modemstate::kDsr;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;

// The air takes 10,000 bytes a second, while a 9600-baud line with 10 bits per character delivers
// at most 960. The serial line is therefore the slower stage, and the timing tests below can
// calculate with it alone.
sim::SimulatorConfig testConfig() {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = kKeyingDelay;
    config.link.modem.airRate = 10'000.0;
    return config;
}

// A client that has agreed to the COM-PORT option and seen the first modem state.
void startComPort(RawClient& client) {
    client.startComPort();
    // A failed ASSERT only leaves this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(client.readUntil([&] { return client.find(kModemStateReply).has_value(); }));
}

// Raises RTS and waits for the modem to grant CTS.
void raiseRts(RawClient& client) {
    // States received before this call must not count, so the search starts behind them. It looks
    // at the first modem state after that point only: if another change, such as a carrier, were
    // reported first, the wait would run to its deadline. Call this while no other change is due
    // on the client.
    const std::size_t before = client.messages.size();
    client.sendComPort(ComPortCommand::SetControl, {kRtsOn});
    ASSERT_TRUE(client.readUntil([&] {
        const auto state = client.find(kModemStateReply, {}, before);
        return state && (state->value.at(0) & rfc::modemstate::kCts) != 0;
    }));
}

TEST(SimServerTest, NegotiatesBinarySgaAndComPortWithoutLooping) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient client(simulator.portA());
    // The four other offers are checked below without another read, so they must have arrived
    // before this request or together with it.
    ASSERT_TRUE(client.readUntil(
        [&] { return client.hasNegotiation(telnet::kDo, telnet::kOptionComPort); }));
    for (const Negotiation offer : {Negotiation{telnet::kWill, telnet::kOptionBinary},
                                    Negotiation{telnet::kDo, telnet::kOptionBinary},
                                    Negotiation{telnet::kWill, telnet::kOptionSuppressGoAhead},
                                    Negotiation{telnet::kDo, telnet::kOptionSuppressGoAhead}}) {
        EXPECT_TRUE(client.hasNegotiation(offer.verb, offer.option));
    }
    EXPECT_TRUE(client.messages.empty()) << "no COM-PORT message before the client agrees";

    const std::size_t before = client.negotiations.size();
    // The first five entries agree to what the server offered or asked for. The last two are new
    // requests, for the server itself to perform COM-PORT and ECHO, and these are the ones it
    // refuses.
    for (const Negotiation answer : {Negotiation{telnet::kWill, telnet::kOptionBinary},
                                     Negotiation{telnet::kDo, telnet::kOptionBinary},
                                     Negotiation{telnet::kWill, telnet::kOptionSuppressGoAhead},
                                     Negotiation{telnet::kDo, telnet::kOptionSuppressGoAhead},
                                     Negotiation{telnet::kWill, telnet::kOptionComPort},
                                     Negotiation{telnet::kDo, telnet::kOptionComPort},
                                     Negotiation{telnet::kDo, telnet::kOptionEcho}}) {
        client.sendNegotiation(answer.verb, answer.option);
    }
    // The signature reply comes after everything the server sent in response to the answers. A
    // negotiation loop would therefore show up as extra entries in the exact comparison below.
    ASSERT_TRUE(client.sync());
    EXPECT_TRUE(client.has(kModemStateReply, {kDsrOnly}));
    // Answers get no answer; only the two requests the server does not take are refused.
    const std::vector<Negotiation> replies(client.negotiations.begin() + before,
                                           client.negotiations.end());
    EXPECT_EQ(replies, (std::vector<Negotiation>{{telnet::kWont, telnet::kOptionComPort},
                                                 {telnet::kWont, telnet::kOptionEcho}}));
}

TEST(SimServerTest, ComPortCommandsWorkEvenWithoutTheClientsWill) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient client(simulator.portA());
    // No WILL COM-PORT is sent first. The command alone has to be enough for an answer and for the
    // initial modem state, which is checked without a further read and so must not come later than
    // the answer.
    client.sendComPort(ComPortCommand::SetDatasize, {8});
    ASSERT_TRUE(
        client.readUntil([&] { return client.has(reply(ComPortCommand::SetDatasize), {8}); }));
    EXPECT_TRUE(client.has(kModemStateReply, {kDsrOnly}));
}

TEST(SimServerTest, RtsOnBringsCtsAfterTheKeyingDelayAndRtsOffTakesItAway) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient client(simulator.portA());
    startComPort(client);

    const std::size_t before = client.messages.size();
    // Taken before sending, so the measured time contains the whole keying delay and a slow
    // machine can only lengthen it.
    const auto raised = Clock::now();
    client.sendComPort(ComPortCommand::SetControl, {kRtsOn});
    // The new CTS level, the unchanged DSR and the bit that reports the CTS change must come in a
    // single notification: 0x10 + 0x20 + 0x01 = 0x31.
    constexpr std::uint8_t kCtsGranted =
        rfc::modemstate::kCts | rfc::modemstate::kDsr | rfc::modemstate::kCtsChanged;
    ASSERT_TRUE(client.readUntil([&] { return client.has(kModemStateReply, {kCtsGranted}); }));
    const auto granted = client.find(kModemStateReply, std::vector<std::uint8_t>{kCtsGranted});
    EXPECT_GE(granted->at - raised, kKeyingDelay);
    // The answer to RTS on comes first, and nothing else came between.
    ASSERT_EQ(client.messages.size(), before + 2);
    // Two messages exactly, the acknowledgement and then the notification, so the command is
    // answered at once and not held back until CTS is granted.
    EXPECT_EQ(client.messages[before].code, reply(ComPortCommand::SetControl));
    EXPECT_EQ(client.messages[before].value, std::vector<std::uint8_t>{kRtsOn});

    client.sendComPort(ComPortCommand::SetControl, {kRtsOff});
    // Here the change bit is set while the CTS bit itself is clear, which tells a withdrawal from
    // a grant.
    constexpr std::uint8_t kCtsWithdrawn = rfc::modemstate::kDsr | rfc::modemstate::kCtsChanged;
    ASSERT_TRUE(client.readUntil([&] { return client.has(kModemStateReply, {kCtsWithdrawn}); }));
}

TEST(SimServerTest, DataCrossesFromAToBWithCarrierDetect) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient a(simulator.portA());
    RawClient b(simulator.portB());
    startComPort(a);
    startComPort(b);
    // A's raised RTS is what puts the carrier on the air, so B reports carrier detect before any
    // data has been sent.
    raiseRts(a);
    constexpr std::uint8_t kCarrier =
        rfc::modemstate::kDcd | rfc::modemstate::kDsr | rfc::modemstate::kDcdChanged;
    EXPECT_TRUE(b.readUntil([&] { return b.has(kModemStateReply, {kCarrier}); }));

    // The length is given because the literal contains a NUL, at which the string would otherwise
    // end: 5 letters, CR, 0xff, NUL, a space and 4 letters make 13.
    const std::string text("Hallo\r\xff\x00 Welt", 13);  // IAC and NUL cross unchanged
    a.sendData(text);
    EXPECT_TRUE(b.readUntil([&] { return b.data == bytesOf(text); }));
}

TEST(SimServerTest, SecondClientOfAPortIsRefusedWithAMessage) {
    sim::BackgroundSimulator simulator(testConfig());
    // Held by pointer so that the test can end this connection midway. The sync proves that the
    // server has taken the client on before the second one connects; a finished TCP connect alone
    // does not show that.
    auto first = std::make_unique<RawClient>(simulator.portA());
    ASSERT_TRUE(first->sync());

    RawClient second(simulator.portA());
    EXPECT_TRUE(second.readUntil([&] { return second.closedByServer; }));
    // Compares everything the second client received as data, so the message must arrive complete
    // and with nothing around it.
    EXPECT_EQ(std::string(second.data.begin(), second.data.end()),
              "kl550r-sim: port A is in use by another client\r\n");
    EXPECT_TRUE(first->sync()) << "the first client keeps its port";

    first.reset();
    // The server notices the closed connection in its own time, so each attempt uses a new client.
    // A refused attempt ends as soon as the server closes it, because readUntil stops then, and
    // does not use up the 10 s.
    EXPECT_TRUE(testsupport::waitFor([&] {
        RawClient next(simulator.portA());
        return next.sync();
    })) << "the port is free again once its client has gone";
}

// One exchange: the command and value the client sends, and the value the reply must carry.
struct ValueCase {
    ComPortCommand command;
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> expected;  // empty: no answer
};

TEST(SimServerTest, AnswersRequestsAndBadValuesWithTheValueInEffect) {
    using C = ComPortCommand;
    // The rows share one session and build on each other, so their order matters. The first sets
    // 19200 (0x4b00 = 75 * 256), and the next three, a request and two bad values, must still be
    // answered with it. In the same way data size 7 survives 9 and 0, and DTR reads 9 (off) until
    // the row with 8 turns it on. The mask 0x11 also shapes the poll after it: DSR is 0x20, and
    // 0x20 & 0x11 leaves 0, so the reply is one zero byte, not an empty value.
    const std::vector<ValueCase> cases = {
        {C::SetBaudrate, {0, 0, 0x4b, 0x00}, {0, 0, 0x4b, 0x00}},  // 19200 taken
        {C::SetBaudrate, {0, 0, 0, 0}, {0, 0, 0x4b, 0x00}},        // request
        {C::SetBaudrate, {0, 0, 0, 10}, {0, 0, 0x4b, 0x00}},       // below any UART
        {C::SetBaudrate, {0x25, 0x80}, {0, 0, 0x4b, 0x00}},        // two bytes, not four
        {C::SetDatasize, {7}, {7}},
        {C::SetDatasize, {9}, {7}},
        {C::SetDatasize, {0}, {7}},
        {C::SetParity, {3}, {3}},
        {C::SetParity, {6}, {3}},
        {C::SetStopsize, {3}, {3}},
        {C::SetStopsize, {4}, {3}},
        {C::SetControl, {20}, {1}},  // unknown: the flow control in effect
        {C::SetControl, {}, {1}},
        {C::SetControl, {4}, {6}},  // break state
        {C::SetControl, {7}, {9}},  // DTR state
        {C::SetControl, {8}, {8}},
        {C::SetControl, {7}, {8}},
        {C::SetControl, {10}, {12}},  // RTS state
        {C::SetControl, {13}, {14}},  // inbound flow
        {C::SetControl, {16}, {16}},
        {C::SetControl, {13}, {16}},
        {C::SetLinestateMask, {}, {0}},
        {C::SetModemstateMask, {0x11}, {0x11}},
        {C::SetModemstateMask, {}, {0x11}},
        {C::NotifyModemstate, {}, {kDsrOnly & 0x11}},  // a client's poll
        {C::PurgeData, {4}, {}},
    };
    // No row raises RTS: the CTS notification would follow 50 ms later and be counted among the
    // answers to some other row.
    sim::BackgroundSimulator simulator(testConfig());
    RawClient client(simulator.portA());
    startComPort(client);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command " << int(c.command) << " value size " << c.value.size());
        const std::size_t before = client.messages.size();
        client.sendComPort(c.command, c.value);
        // Marks the end of this row's answers. For a row that expects none, it is also what shows
        // that nothing came, without waiting for a timeout.
        ASSERT_TRUE(client.sync()) << "the session survives";
        // The last message is the signature reply that sync waited for, so it is left out.
        const std::vector<RawClient::ServerMessage> answers(
            client.messages.begin() + static_cast<std::ptrdiff_t>(before),
            client.messages.end() - 1);
        if (c.expected.empty()) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        // Exactly one answer: a bad value must not cause both a refusal and a report.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, reply(c.command));
        EXPECT_EQ(answers[0].value, c.expected);
    }
}

TEST(SimServerTest, WrongLineSettingsGiveGarbageWithFramingErrors) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient a(simulator.portA());
    RawClient b(simulator.portB());
    startComPort(a);
    startComPort(b);
    b.sendComPort(ComPortCommand::SetBaudrate, {0, 0, 0x4b, 0x00});
    // The line state mask starts at 0, so without this no framing error would be reported to the
    // client.
    b.sendComPort(ComPortCommand::SetLinestateMask, {rfc::linestate::kFramingError});
    // A and B are separate connections with no order between them. The reply shows that B's new
    // rate is in force before A sends.
    ASSERT_TRUE(b.sync());
    raiseRts(a);
    a.sendData("U");
    // 'U' at 9600 8N1 read at 19200: see the simulator's UART transfer cases.
    EXPECT_TRUE(b.readUntil([&] { return b.data.size() == 2; }));
    // 'U' is 0x55, sent as 0 10101010 1 with start and stop bit. At twice the rate each bit is
    // seen twice: 00 11 00 11 00 11 00 11 00 11. After the first 0 as start bit, the next eight
    // samples are 0110 0110, lowest bit first, so 0x66, and the stop position holds a 0: a framing
    // error. The next falling edge starts a second character, whose data 0110 0111 ends in the
    // idle line and gives 0xe6.
    EXPECT_EQ(b.data, (std::vector<std::uint8_t>{0x66, 0xe6}));
    // Checked without another read, so the report must have come no later than the second byte.
    EXPECT_TRUE(b.has(reply(ComPortCommand::NotifyLinestate), {rfc::linestate::kFramingError}));
}

TEST(SimServerTest, SuspendHoldsReceivedDataAndPurgeDropsWhatIsHeld) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient a(simulator.portA());
    RawClient b(simulator.portB());
    startComPort(a);
    startComPort(b);
    raiseRts(a);
    // Counts from the start of the simulator, so each call passes the running total: 3 after
    // "one", 6 after "two", 7 after "3" and 11 after "four". The counter also rises for bytes held
    // back from the client, which makes it the way to tell "held" from "not yet arrived".
    const auto deliveredToB = [&](std::uint64_t count) {
        return testsupport::waitFor([&] {
            return simulator.inspect([](sim::Simulator& s) {
                return s.link().b().counters().delivered;
            }) == count;
        });
    };

    b.sendComPort(ComPortCommand::FlowControlSuspend, {});
    // Waits until the suspend is in force, since A's data travels over another connection and
    // could overtake it.
    ASSERT_TRUE(b.sync());
    a.sendData("one");
    ASSERT_TRUE(deliveredToB(3));
    // Had the server passed the bytes on, they would precede this reply. That the reply comes at
    // all shows that suspending stops data but not COM-PORT answers.
    ASSERT_TRUE(b.sync());
    EXPECT_TRUE(b.data.empty());
    b.sendComPort(ComPortCommand::FlowControlResume, {});
    EXPECT_TRUE(b.readUntil([&] { return b.data == bytesOf("one"); }));

    b.sendComPort(ComPortCommand::FlowControlSuspend, {});
    ASSERT_TRUE(b.sync());
    a.sendData("two");
    ASSERT_TRUE(deliveredToB(6));
    // Value 1 purges the receive side. It has to come before the resume, which would otherwise
    // release "two" to the client.
    b.sendComPort(ComPortCommand::PurgeData, {1});
    b.sendComPort(ComPortCommand::FlowControlResume, {});
    ASSERT_TRUE(b.sync());
    a.sendData("3");
    // "3" serves as a marker: "one3" with nothing between shows that "two" was dropped and not
    // merely late.
    EXPECT_TRUE(b.readUntil([&] { return b.data == bytesOf("one3"); }));
    EXPECT_TRUE(b.has(reply(ComPortCommand::PurgeData), {1}));
    const auto countersOfB = [&] {
        return simulator.inspect([](sim::Simulator& s) { return s.link().b().counters(); });
    };
    EXPECT_EQ(countersOfB().purged, 3u) << "the purged bytes are counted";

    // A client that leaves with data held: those bytes are counted too.
    b.sendComPort(ComPortCommand::FlowControlSuspend, {});
    ASSERT_TRUE(b.sync());
    a.sendData("four");
    ASSERT_TRUE(deliveredToB(11));
    // Read once all four bytes are held but before the client leaves, so the rise can only come
    // from its departure.
    const std::uint64_t before = countersOfB().lostNoPc;
    // Ends the connection in both directions but keeps the descriptor, which still belongs to the
    // client object and is closed by its destructor.
    shutdown(b.fd(), SHUT_RDWR);
    EXPECT_TRUE(testsupport::waitFor([&] { return countersOfB().lostNoPc == before + 4; }));
}

// The modem takes data no faster than its 9600-baud line carries it, and a command that follows
// data in the stream acts only once the data is in the modem: "RTS off" right after a block
// loses nothing, however fast the client handed both to TCP.
TEST(SimServerTest, ACommandAfterDataActsOnceTheModemHasTakenTheData) {
    sim::BackgroundSimulator simulator(testConfig());
    RawClient a(simulator.portA());
    RawClient b(simulator.portB());
    startComPort(a);
    startComPort(b);
    raiseRts(a);
    std::string block(300, '\0');
    // As 7 is odd, the first 256 values are all different and cover every byte. 0xff comes up at i
    // = 73, where 73 * 7 = 511 = 0x1ff is cut to its low byte.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);  // 0xff among them, doubled on the wire
    // Both in one send, so that the server reads them together.
    std::vector<std::uint8_t> stream;
    rfc::appendTelnetData(stream, bytesOf(block));
    const std::vector<std::uint8_t> rtsOff = {kRtsOff};
    rfc::appendComPort(stream, rfc::ComPortSender::Client, ComPortCommand::SetControl, rtsOff);
    // Limits the search below to replies that come after the block, so an earlier answer cannot
    // end the wait.
    const std::size_t before = a.messages.size();
    // The reply is due only when the modem has taken the whole block: 300 * 10 / 9600 s = 312.5
    // ms, rounded down to 312 for the check. An earlier reply would mean that the command had
    // overtaken the data.
    const auto sentAt = Clock::now();
    a.sendRaw(stream);
    ASSERT_TRUE(a.readUntil([&] {
        return a.find(reply(ComPortCommand::SetControl), {{kRtsOff}}, before).has_value();
    }));
    // 300 characters of 10 bits at 9600 baud.
    EXPECT_GE(Clock::now() - sentAt, milliseconds(312));
    // By now RTS is off at A, yet the tail of the block must still reach B.
    EXPECT_TRUE(b.readUntil([&] { return b.data == bytesOf(block); }));
    const auto counters =
        simulator.inspect([](sim::Simulator& s) { return s.link().a().counters(); });
    // A byte that met a withdrawn CTS would be counted here. The count of 300 below also shows
    // that the doubled 0xff is a single byte again before it reaches the modem.
    EXPECT_EQ(counters.droppedCtsOff, 0u);
    EXPECT_EQ(counters.sentOnAir, 300u);
}

// The loopback port over RFC 2217: DTR comes back as DSR and DCD, RTS as CTS, bytes as
// bytes, each no sooner than the delay and well within a generous band after it.
TEST(SimServerTest, TheLoopbackPortEchoesLinesAndBytesAfterItsDelay) {
    constexpr milliseconds kDelay{100};
    // Only the lower bound tests the delay itself; the band above it just catches an echo that
    // hangs.
    constexpr auto kBand = std::chrono::seconds(2);  // a loaded machine, sanitizers
    sim::SimulatorConfig config = testConfig();
    // Giving a delay is also what turns the loopback port on, as the value is empty by default.
    config.loopbackDelay = kDelay;
    sim::BackgroundSimulator simulator(config);
    ASSERT_NE(simulator.portLoopback(), 0);
    EXPECT_EQ(simulator.urlLoopback(),
              "rfc2217://127.0.0.1:" + std::to_string(simulator.portLoopback()));
    RawClient client(simulator.portLoopback());
    startComPort(client);
    EXPECT_TRUE(client.has(kModemStateReply, {0})) << "DTR off: no DSR, no DCD";

    // One control command and the modem state bits that have to follow it.
    struct Echo {
        const char* name;
        std::uint8_t control;
        std::uint8_t lines;  // the modem state bits that follow it
    };
    // DTR stays on during the second round, so its bits are still set there. The checks therefore
    // mask with the bits of their own round and do not compare the whole state.
    for (const Echo& echo :
         {Echo{"DTR to DSR and DCD", 8, rfc::modemstate::kDsr | rfc::modemstate::kDcd},
          Echo{"RTS to CTS", kRtsOn, rfc::modemstate::kCts}}) {
        SCOPED_TRACE(echo.name);
        const std::size_t before = client.messages.size();
        // Finds the first modem state since the command that has at least one of the awaited bits.
        // One is enough on purpose: if DSR came without DCD, this would return that state and the
        // "together" check would fail.
        const auto echoed = [&]() -> std::optional<RawClient::ServerMessage> {
            for (std::size_t i = before; i < client.messages.size(); ++i) {
                const RawClient::ServerMessage& message = client.messages[i];
                if (message.code == kModemStateReply && (message.value.at(0) & echo.lines) != 0)
                    return message;
            }
            return std::nullopt;
        };
        const auto sent = Clock::now();
        client.sendComPort(ComPortCommand::SetControl, {echo.control});
        ASSERT_TRUE(client.readUntil([&] { return echoed().has_value(); }));
        EXPECT_EQ(echoed()->value.at(0) & echo.lines, echo.lines) << "together";
        // Uses the time the message was decoded, so the checks made since then do not lengthen the
        // result.
        const auto took = echoed()->at - sent;
        EXPECT_GE(took, kDelay);
        EXPECT_LT(took, kDelay + kBand);
    }

    const std::string text = "Hallo, Schleife\r\n";
    const auto sent = Clock::now();
    client.sendData(text);
    ASSERT_TRUE(client.readUntil([&] { return client.data == bytesOf(text); }));
    const auto took = Clock::now() - sent;
    // The last byte's time on the 9600 8N1 line, then the delay.
    const auto lineTime = std::chrono::microseconds(1042 * text.size());
    // A 10-bit character takes 1041.7 us at 9600 baud, rounded up to 1042. The text has 17 bytes,
    // so the line needs 17 * 1042 = 17,714 us, and the full echo cannot be complete before about
    // 117.7 ms.
    EXPECT_GE(took, kDelay + lineTime);
    EXPECT_LT(took, kDelay + lineTime + kBand);
    // Each byte must be counted once on its way round, 17 in all.
    EXPECT_EQ(simulator.inspect([](sim::Simulator& s) { return s.loopback()->counters().looped; }),
              text.size());
}

}  // namespace
}  // namespace simtest
