// Link-test frames: the check values everyone's CRCs agree on, and a frame laid out byte by
// byte as the format table describes it.
#include <gtest/gtest.h>

#include <string_view>

#include "eval/frame_table_csv.h"
#include "eval/link_frame.h"

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(LinkFrame, ChecksumsGiveTheirCatalogueCheckValues) {
    EXPECT_EQ(eval::crc32(bytesOf("123456789")), 0xCBF43926u);
    // The check value also fixes the CRC-16's starting value: the same polynomial started at 0
    // gives 0x31C3.
    EXPECT_EQ(eval::crc16(bytesOf("123456789")), 0x29B1u);
}

TEST(LinkFrame, DataFrameLayout) {
    // Four different bytes in the number show up a wrong byte order. The size is 10 header bytes,
    // 8 of payload and 4 of CRC.
    const auto frame = eval::encodeDataFrame(0x01020304, 8);
    ASSERT_EQ(frame.size(), 22u);
    const std::vector<std::uint8_t> header(frame.begin(), frame.begin() + 8);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0xA5, 0x4B, 1, 2, 3, 4, 0, 8}));
    const std::uint16_t check = eval::crc16(std::span(frame).subspan(2, 6));
    EXPECT_EQ(frame[8], check >> 8);
    EXPECT_EQ(frame[9], check & 0xFF);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 10, frame.begin() + 18),
              eval::framePayload(0x01020304, 8));
    // 16 bytes from offset 2: the rest of the header with its check, then the payload. The marker
    // stays outside.
    const std::uint32_t crc = eval::crc32(std::span(frame).subspan(2, 16));
    EXPECT_EQ(frame[18], crc >> 24);
    EXPECT_EQ(frame[21], crc & 0xFF);
}

// The example frames of docs/link-test-frames.md, made there by an independent implementation
// of the table: a change here breaks every echo written from that page.
TEST(LinkFrame, ExampleFramesOfTheFormatTable) {
    // Literal bytes also pin the payload generator, which the layout test compares with itself.
    EXPECT_EQ(eval::encodeDataFrame(0, 8),
              (std::vector<std::uint8_t>{0xa5, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
                                         0x8f, 0x18, 0x41, 0x6e, 0xd6, 0xbf, 0xa7, 0xd9,
                                         0xff, 0x20, 0xc4, 0x8e, 0x7f, 0x70}));
    // An end frame has payload length 0 and carries the number of data frames in its sequence
    // field, here 2.
    EXPECT_EQ(eval::encodeEndFrame(2),
              (std::vector<std::uint8_t>{0xa5, 0x4b, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x60, 0x70,
                                         0x2a, 0x1a, 0x96, 0x92}));
}

TEST(LinkFrame, PayloadsDifferBetweenNeighbouringFrames) {
    EXPECT_NE(eval::framePayload(1, 16), eval::framePayload(2, 16));
    // The receiver has to rebuild a payload from the sequence number to count its wrong bytes, so
    // the same number must give the same bytes.
    EXPECT_EQ(eval::framePayload(7, 16), eval::framePayload(7, 16));
}

TEST(LinkFrame, HeaderReaderRejectsWhatNoSenderWrites) {
    eval::FrameHeader header;
    auto frame = eval::encodeDataFrame(5, 100);
    EXPECT_TRUE(eval::readHeader(frame, header));
    EXPECT_EQ(header.sequence, 5u);
    EXPECT_EQ(header.payloadLength, 100u);
    // 100 becomes 101, itself a possible length, so the header check has to reveal the change.
    frame[7] ^= 1;  // length changed, check not
    EXPECT_FALSE(eval::readHeader(frame, header));
    EXPECT_TRUE(eval::readHeader(eval::encodeEndFrame(9), header));
    EXPECT_EQ(header.payloadLength, 0u);
}

}  // namespace

namespace {

TEST(FrameTableCsv, OneLinePerFrameWithEmptyFieldsForWhatWasNotMeasured) {
    // An absent value leaves its field empty, so it cannot be taken for a measured 0; the byte
    // errors are a plain count and stay 0.
    const std::vector<eval::FrameRecord> frames = {
        {0, eval::FrameRecord::Status::Good, 12.5, 20.25, 81.0, 0},
        {1, eval::FrameRecord::Status::CtsMissing, 200.0, {}, {}, 0},
        {2, eval::FrameRecord::Status::Corrupted, 250.0, 20.0, {}, 3},
    };
    EXPECT_EQ(eval::frameTableCsv(frames),
              "sequence,status,time_ms,keyup_ms,round_trip_ms,byte_errors\r\n"
              "0,good,12.500,20.250,81.000,0\r\n"
              "1,cts_missing,200.000,,,0\r\n"
              "2,corrupted,250.000,20.000,,3\r\n");
}

}  // namespace
