#include "eval/frame_parser.h"

#include <algorithm>

namespace eval {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::uint32_t readTrailer(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

void FrameParser::feed(std::span<const std::uint8_t> bytes) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    while (step(false) == Step::Progress) {
    }
}

void FrameParser::flush() {
    while (step(true) == Step::Progress) {
    }
    garbage_ += pending().size();
    buffer_.clear();
    start_ = 0;
}

std::span<const std::uint8_t> FrameParser::pending() const {
    return std::span(buffer_).subspan(start_);
}

void FrameParser::consume(std::size_t count) {
    start_ += count;
}

FrameParser::Step FrameParser::step(bool atEnd) {
    return inFrame_ ? examineFrame(atEnd) : synchronise();
}

// Drops bytes up to the next marker; a marker whose header check fails is dropped too.
FrameParser::Step FrameParser::synchronise() {
    const auto bytes = pending();
    const auto marker =
        std::search(bytes.begin(), bytes.end(), kFrameMarker.begin(), kFrameMarker.end());
    // A last byte equal to the marker's first may be the start of one.
    std::size_t skip = static_cast<std::size_t>(marker - bytes.begin());
    if (marker == bytes.end() && !bytes.empty() && bytes.back() == kFrameMarker[0])
        skip = bytes.size() - 1;
    garbage_ += skip;
    consume(skip);
    if (pending().size() < kFrameHeaderSize)
        return Step::NeedMore;
    if (!readHeader(pending(), header_)) {
        ++garbage_;
        consume(1);
        return Step::Progress;
    }
    inFrame_ = true;
    return Step::Progress;
}

FrameParser::Step FrameParser::examineFrame(bool atEnd) {
    const auto bytes = pending();
    const std::size_t frameSize = wireLength(header_.payloadLength);
    if (bytes.size() >= frameSize &&
        crc32(bytes.subspan(2, frameSize - 6)) == readTrailer(bytes.subspan(frameSize - 4))) {
        const bool end = header_.payloadLength == 0;
        handler_({end ? ParsedFrame::Kind::End : ParsedFrame::Kind::Good, header_.sequence,
                  header_.payloadLength, 0});
        consume(frameSize);
        inFrame_ = false;
        return Step::Progress;
    }
    // Decide only once the frame's whole length has arrived: a header-like run inside a payload
    // whose CRC turns out right is payload, and the same stream must give the same frames however
    // it is cut into reads.
    if (bytes.size() < frameSize && !atEnd)
        return Step::NeedMore;
    bool incomplete = false;
    const std::size_t cut = embeddedHeader(std::min(bytes.size(), frameSize), incomplete);
    if (cut != npos || !incomplete || atEnd) {
        reportCorrupted(std::min({cut, frameSize, bytes.size()}));
        return Step::Progress;
    }
    return Step::NeedMore;
}

std::size_t FrameParser::embeddedHeader(std::size_t end, bool& incomplete) const {
    const auto bytes = pending();
    FrameHeader header;
    for (std::size_t at = kFrameHeaderSize; at < end; ++at) {
        if (bytes[at] != kFrameMarker[0])
            continue;
        if (at + kFrameHeaderSize > bytes.size()) {
            incomplete = true;
            return npos;
        }
        if (readHeader(bytes.subspan(at), header))
            return at;
    }
    return npos;
}

// The frame's first `frameBytes` bytes arrived; the rest, if any, are counted as wrong.
void FrameParser::reportCorrupted(std::size_t frameBytes) {
    const auto bytes = pending();
    ParsedFrame frame{ParsedFrame::Kind::Corrupted, header_.sequence, header_.payloadLength, 0};
    if (header_.payloadLength > 0) {
        const std::size_t received =
            std::min<std::size_t>(frameBytes - kFrameHeaderSize, header_.payloadLength);
        PayloadGenerator expected(header_.sequence);
        std::uint32_t errors = header_.payloadLength - static_cast<std::uint32_t>(received);
        for (std::size_t i = 0; i < received; ++i)
            errors += bytes[kFrameHeaderSize + i] != expected.next() ? 1 : 0;
        frame.byteErrors = errors;
    }
    handler_(frame);
    consume(frameBytes);
    inFrame_ = false;
}

}  // namespace eval
