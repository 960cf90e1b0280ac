// Link-test frames: what a sender puts on the line and a receiver checks. Layout (all numbers
// big-endian; docs/link-test-frames.md has the table for other implementations):
//   marker A5 4B | sequence u32 | payload length u16 | header check u16 | payload | CRC-32 u32
// The header check (CRC-16/CCITT-FALSE over sequence and length) lets a receiver tell a real
// frame start from marker bytes that happen to occur inside a payload. The payload comes from a
// pseudo-random generator seeded by the sequence number, so the receiver regenerates it and
// counts the bytes that differ. A frame of payload length 0 ends a test: its sequence number is
// the number of data frames the sender sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace eval {

inline constexpr std::array<std::uint8_t, 2> kFrameMarker = {0xA5, 0x4B};
inline constexpr std::size_t kFrameHeaderSize = 10;  // marker, sequence, length, header check
inline constexpr std::size_t kFrameTrailerSize = 4;  // CRC-32
inline constexpr std::size_t kFrameOverhead = kFrameHeaderSize + kFrameTrailerSize;
inline constexpr std::uint16_t kMinPayload = 8;
inline constexpr std::uint16_t kMaxPayload = 1024;
inline constexpr std::size_t kMaxFrameSize = kMaxPayload + kFrameOverhead;

/// Bytes a frame with `payloadLength` bytes of payload takes on the line.
constexpr std::size_t wireLength(std::size_t payloadLength) {
    return payloadLength + kFrameOverhead;
}

/// CRC-32 as in IEEE 802.3 and zlib (reflected polynomial EDB88320, init and final xor
/// FFFFFFFF); "123456789" gives CBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
/// CRC-16/CCITT-FALSE (polynomial 1021, init FFFF, not reflected); "123456789" gives 29B1.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

/// The payload byte generator: xorshift32, seeded from the sequence number.
class PayloadGenerator {
  public:
    explicit PayloadGenerator(std::uint32_t sequence);
    std::uint8_t next();

  private:
    std::uint32_t state_;
};

/// The payload of frame `sequence`, `length` bytes.
std::vector<std::uint8_t> framePayload(std::uint32_t sequence, std::size_t length);

/// The whole frame `sequence` with `payloadLength` bytes of payload (8 to 1024).
std::vector<std::uint8_t> encodeDataFrame(std::uint32_t sequence, std::uint16_t payloadLength);
/// An end-of-test frame announcing that `framesSent` data frames were sent.
std::vector<std::uint8_t> encodeEndFrame(std::uint32_t framesSent);

/// What a valid header says.
struct FrameHeader {
    std::uint32_t sequence = 0;
    std::uint16_t payloadLength = 0;
};

/// Reads a header at the start of `bytes` (at least kFrameHeaderSize of them): whether the
/// marker and header check are right and the length is one a sender may use.
bool readHeader(std::span<const std::uint8_t> bytes, FrameHeader& header);

}  // namespace eval
