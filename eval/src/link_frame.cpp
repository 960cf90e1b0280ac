/*
 * Builds link test frames and checks their headers. A frame is a two-byte marker, a four-byte
 * sequence number, a two-byte payload length, a CRC-16 over those six bytes, the payload, and a
 * CRC-32 over everything between the marker and itself, with numbers in big-endian order. The
 * payload follows from the sequence number alone, so a receiver can regenerate it and count wrong
 * bytes. A length of zero marks the end frame.
 */
#include "eval/link_frame.h"

#include <algorithm>

namespace eval {
namespace {

// Writes the low bytes of value, highest first: 0x1234 in two bytes gives 0x12, then 0x34.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t getBigEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

std::vector<std::uint8_t> encodeFrame(std::uint32_t sequence, std::uint16_t payloadLength) {
    std::vector<std::uint8_t> frame(kFrameMarker.begin(), kFrameMarker.end());
    frame.reserve(wireLength(payloadLength));
    putBigEndian(frame, sequence, 4);
    putBigEndian(frame, payloadLength, 2);
    putBigEndian(frame, crc16(std::span(frame).subspan(2, 6)), 2);
    PayloadGenerator generator(sequence);
    for (std::size_t i = 0; i < payloadLength; ++i)
        frame.push_back(generator.next());
    putBigEndian(frame, crc32(std::span(frame).subspan(2)), 4);
    return frame;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // The mask is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Works from the top bit down, whereas crc32() shifts right, towards the low bit.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Multiplying by an odd constant spreads neighbouring sequence numbers over the whole state
// space; a zero state would stay zero, so it is replaced by one.
PayloadGenerator::PayloadGenerator(std::uint32_t sequence)
    : state_(sequence * 0x9E3779B1u ^ 0x5EED1234u) {
    if (state_ == 0)
        state_ = 1;
}

std::uint8_t PayloadGenerator::next() {
    // A xorshift step, which never turns a nonzero state into zero. Both stations must use the
    // same shifts in the same order, or byte errors in corrupted frames are miscounted.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_);
}

std::vector<std::uint8_t> framePayload(std::uint32_t sequence, std::size_t length) {
    std::vector<std::uint8_t> payload(length);
    PayloadGenerator generator(sequence);
    std::generate(payload.begin(), payload.end(), [&] { return generator.next(); });
    return payload;
}

// Clamping keeps the length within what readHeader() accepts for data, so the frame may carry more
// or fewer bytes than asked for.
std::vector<std::uint8_t> encodeDataFrame(std::uint32_t sequence, std::uint16_t payloadLength) {
    return encodeFrame(sequence, std::clamp(payloadLength, kMinPayload, kMaxPayload));
}

// The sequence field carries the number of frames sent, which FrameTally::settle() compares with
// what arrived.
std::vector<std::uint8_t> encodeEndFrame(std::uint32_t framesSent) {
    return encodeFrame(framesSent, 0);
}

bool readHeader(std::span<const std::uint8_t> bytes, FrameHeader& header) {
    if (bytes.size() < kFrameHeaderSize || bytes[0] != kFrameMarker[0] ||
        bytes[1] != kFrameMarker[1])
        return false;
    if (crc16(bytes.subspan(2, 6)) != getBigEndian(bytes.subspan(8, 2)))
        return false;
    // The header is filled in before its length is judged, so it may have changed even when the
    // result is false.
    header.sequence = getBigEndian(bytes.subspan(2, 4));
    header.payloadLength = static_cast<std::uint16_t>(getBigEndian(bytes.subspan(6, 2)));
    return header.payloadLength == 0 ||
           (header.payloadLength >= kMinPayload && header.payloadLength <= kMaxPayload);
}

}  // namespace eval
