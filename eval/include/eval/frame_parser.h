// Finds link-test frames in a byte stream that may hold garbage, cut frames and corrupted bytes.
// It looks for a valid header (marker and header check), then waits for the whole frame and
// checks its CRC (nothing is decided before the frame's whole length has arrived, so the
// frames found do not depend on how the stream was cut into reads). A frame whose CRC is wrong is
// reported as corrupted, its payload compared with the regenerated one; if a valid header starts
// inside it, the frame was cut short (bytes were lost) and parsing goes on at that header, so one
// damaged frame never takes the next one with it. Memory stays bounded by one frame plus one
// header, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "eval/link_frame.h"

namespace eval {

struct ParsedFrame {
    enum class Kind : std::uint8_t { Good, Corrupted, End };
    Kind kind = Kind::Good;
    std::uint32_t sequence = 0;
    std::uint16_t payloadLength = 0;
    /// Payload bytes that differ from the regenerated payload, missing ones included.
    std::uint32_t byteErrors = 0;
};

class FrameParser {
  public:
    using Handler = std::function<void(const ParsedFrame&)>;
    explicit FrameParser(Handler handler) : handler_(std::move(handler)) {}

    /// Parses what `bytes` completes and reports each frame found, in stream order.
    void feed(std::span<const std::uint8_t> bytes);
    /// The stream has ended: a frame still waiting for bytes is reported as corrupted.
    void flush();
    /// Bytes that belonged to no frame with a valid header.
    std::uint64_t garbageBytes() const { return garbage_; }

  private:
    enum class Step : std::uint8_t { Progress, NeedMore };
    Step step(bool atEnd);
    Step synchronise();
    Step examineFrame(bool atEnd);
    /// Offset of a valid header inside the current frame; npos when none; `incomplete` when a
    /// marker there still waits for the rest of its header.
    std::size_t embeddedHeader(std::size_t end, bool& incomplete) const;
    void reportCorrupted(std::size_t frameBytes);
    void consume(std::size_t count);
    std::span<const std::uint8_t> pending() const;

    Handler handler_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool inFrame_ = false;
    FrameHeader header_;
    std::uint64_t garbage_ = 0;
};

}  // namespace eval
