/*
 * Checks how a COM port option payload is split into command, sender and value, using raw bytes
 * written as hex. The first byte carries both command and sender, and the bytes after it become
 * the value, whose typed readers give nothing when it does not fit.
 */
#include "rfc2217/com_port_option.h"

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace {

using comm::rfc2217::ComPortCommand;
using comm::rfc2217::ComPortSender;
using comm::rfc2217::parseComPort;
using rfc2217test::Bytes;
using rfc2217test::hex;

TEST(ComPortOption, ParsesClientAndServerCodes) {
    struct Case {
        Bytes payload;
        ComPortCommand command;
        ComPortSender sender;
        std::size_t valueSize;
    };
    // The server's code is the client's plus 100: 0x0c (12) and 0x70 (112) are both PurgeData, and
    // only the sender differs.
    const Case cases[] = {
        {hex("00"), ComPortCommand::Signature, ComPortSender::Client, 0},
        {hex("64 73 65 72"), ComPortCommand::Signature, ComPortSender::Server, 3},
        {hex("01 00 00 25 80"), ComPortCommand::SetBaudrate, ComPortSender::Client, 4},
        {hex("6b b1"), ComPortCommand::NotifyModemstate, ComPortSender::Server, 1},
        {hex("6a 10"), ComPortCommand::NotifyLinestate, ComPortSender::Server, 1},
        {hex("0c 03"), ComPortCommand::PurgeData, ComPortSender::Client, 1},
        {hex("70 03"), ComPortCommand::PurgeData, ComPortSender::Server, 1},
    };
    for (const Case& c : cases) {
        const auto message = parseComPort(c.payload);
        ASSERT_TRUE(message) << rfc2217test::toHex(c.payload);
        EXPECT_EQ(message->command, c.command);
        EXPECT_EQ(message->sender, c.sender);
        EXPECT_EQ(message->value.size(), c.valueSize);
    }
}

// These codes lie just outside the two ranges: 13 follows the last client code, 99 precedes the
// first server code and 113 follows the last.
TEST(ComPortOption, RejectsUnknownCodesAndEmptyPayloads) {
    for (const Bytes& payload : {hex(""), hex("0d 01"), hex("63"), hex("71 00"), hex("ff")})
        EXPECT_FALSE(parseComPort(payload)) << rfc2217test::toHex(payload);
}

TEST(ComPortOption, ReadsValuesOnlyOfTheRightLength) {
    // The rate is four bytes, high byte first: 00 01 c2 00 is 115200. Four bytes under another
    // command, as with 02 below, are no rate.
    EXPECT_EQ(parseComPort(hex("65 00 01 c2 00"))->baudrate(), 115200u);
    EXPECT_EQ(parseComPort(hex("01 00 00 00 ff"))->baudrate(), 255u);
    EXPECT_EQ(parseComPort(hex("01 ff ff ff ff"))->baudrate(), 0xFFFFFFFFu);
    EXPECT_FALSE(parseComPort(hex("01 00 25 80"))->baudrate());
    EXPECT_FALSE(parseComPort(hex("02 00 00 25 80"))->baudrate());
    EXPECT_EQ(parseComPort(hex("6b b0"))->byteValue(), 0xb0);
    EXPECT_FALSE(parseComPort(hex("07"))->byteValue());
    EXPECT_FALSE(parseComPort(hex("66 08 08"))->byteValue());
}

}  // namespace
