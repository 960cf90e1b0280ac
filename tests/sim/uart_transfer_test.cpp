// What a UART receives from a sender with another line format, hand-checked bit by bit.
#include "sim/uart_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

ReceivedChar clean(std::uint8_t value) {
    return ReceivedChar{value};
}
ReceivedChar framing(std::uint8_t value) {
    return ReceivedChar{value, true};
}
ReceivedChar parity(std::uint8_t value) {
    return ReceivedChar{value, false, true};
}

struct TransferCase {
    const char* name;
    std::vector<std::uint8_t> sent;
    LineFormat sender;
    LineFormat receiver;
    std::vector<ReceivedChar> expected;
};

class TransferTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferTest, ReceivesWhatTheLineCarries) {
    const TransferCase& c = GetParam();
    EXPECT_EQ(transferCharacters(c.sent, c.sender, c.receiver), c.expected);
}

constexpr LineFormat k8N1{};
constexpr LineFormat k8N2{9600, 8, Parity::None, StopBits::Two};
constexpr LineFormat k19200{19200, 8, Parity::None, StopBits::One};
constexpr LineFormat k7N1{9600, 7, Parity::None, StopBits::One};
constexpr LineFormat k8E1{9600, 8, Parity::Even, StopBits::One};
constexpr LineFormat kFast{1'000'000, 8, Parity::None, StopBits::One};

INSTANTIATE_TEST_SUITE_P(
    Formats, TransferTest,
    ::testing::Values(
        TransferCase{
            "SameFormat", {'H', 0x00, 0xff}, k8N1, k8N1, {clean('H'), clean(0x00), clean(0xff)}},
        // A receiver expecting two stop bits still takes characters sent with one, and back.
        TransferCase{"ExtraStopBitsTolerated", {'O', 'K'}, k8N1, k8N2, {clean('O'), clean('K')}},
        TransferCase{"OneStopBitTolerated", {'O', 'K'}, k8N2, k8N1, {clean('O'), clean('K')}},
        // 'U' (start 0, bits 10101010, stop 1) sampled at twice the rate: the mid-bit samples
        // read 0x66, the stop sample falls on data bit 3 (low), and the rest of the character
        // starts a second one that runs into the idle line.
        TransferCase{"DoubleRate", {'U'}, k8N1, k19200, {framing(0x66), clean(0xe6)}},
        // Seven data bits: the stop sample lands on data bit 7, which is 0 for ASCII.
        TransferCase{"SevenDataBits", {'A'}, k8N1, k7N1, {framing('A')}},
        // The stop bit is read as the parity bit: wrong for 'A' (even ones), right for 'C'.
        TransferCase{"ParityReadFromStopBitWrong", {'A'}, k8N1, k8E1, {parity('A')}},
        TransferCase{"ParityReadFromStopBitRight", {'C'}, k8N1, k8E1, {clean('C')}},
        // Back to back, the longer frame reads its stop bit from the next start bit; the
        // receiver then finds its next start at 'C' data bit 2 and reads 0xE8 into the idle line.
        TransferCase{"ParityFrameOverrunsNextStart",
                     {'A', 'C'},
                     k8N1,
                     k8E1,
                     {ReceivedChar{'A', true, true}, ReceivedChar{0xe8, false, true}}},
        // A low line far longer than a character is one break, not a run of zero characters.
        TransferCase{"BreakAtHighRate", {0x00}, k8N1, kFast, {ReceivedChar{0, true, false, true}}}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

TEST(TransferTest, SlowerReceiverGetsFewerCharactersWithErrors) {
    const std::string text = "Hallo Welt";
    const std::vector<std::uint8_t> sent(text.begin(), text.end());
    const auto received =
        transferCharacters(sent, k8N1, LineFormat{2400, 8, Parity::None, StopBits::One});
    EXPECT_LT(received.size(), sent.size());
    EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                            [](const ReceivedChar& c) { return c.framingError; }));
}

}  // namespace
}  // namespace sim
