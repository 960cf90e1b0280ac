// The receiver on hand-made streams: cut, glued, garbled and repeated frames, each fed whole and
// byte by byte, must give the same counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "eval/frame_tally.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// With a 10-byte header and a 4-byte trailer this makes frames of 46 bytes: payload at 10 to 41,
// CRC at 42 to 45. The offsets in the cases below (3, 12, 20, 44, 45) rest on that layout.
constexpr std::uint16_t kLength = 32;

Bytes frame(std::uint32_t sequence) {
    return eval::encodeDataFrame(sequence, kLength);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x10;
    return bytes;
}

// A header with a length that its own frame does not have, and a header check that fits it.
Bytes withLength(Bytes bytes, std::uint16_t length) {
    bytes[6] = static_cast<std::uint8_t>(length >> 8);
    bytes[7] = static_cast<std::uint8_t>(length);
    // The check covers bytes 2 to 7, sequence and length, so it is computed after the new length
    // is in place. The CRC at the frame's end stays as it was and no longer fits.
    const std::uint16_t check = eval::crc16(std::span(bytes).subspan(2, 6));
    bytes[8] = static_cast<std::uint8_t>(check >> 8);
    bytes[9] = static_cast<std::uint8_t>(check);
    return bytes;
}

// The frame with `inner`'s header copied into its payload and its CRC made right again: a
// header-like run that is payload after all.
Bytes withHeaderInPayload(Bytes bytes, const Bytes& inner) {
    std::copy_n(inner.begin(), eval::kFrameHeaderSize, bytes.begin() + eval::kFrameHeaderSize);
    // For a 46-byte frame crcAt is 42, and the CRC runs over the 40 bytes from 2 to 41. It must
    // follow the copy, since the copied header is part of what it covers.
    const std::size_t crcAt = bytes.size() - eval::kFrameTrailerSize;
    const std::uint32_t crc = eval::crc32(std::span(bytes).subspan(2, crcAt - 2));
    for (int i = 0; i < 4; ++i)
        bytes[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

// The first frame, from `from` on, whose payload holds the marker.
std::uint32_t sequenceWithMarkerInPayload(std::uint32_t from) {
    for (std::uint32_t sequence = from;; ++sequence) {
        const Bytes payload = eval::framePayload(sequence, kLength);
        if (std::search(payload.begin(), payload.end(), eval::kFrameMarker.begin(),
                        eval::kFrameMarker.end()) != payload.end())
            return sequence;
    }
}

// Filled by position in parse() and in the case table, so a changed field order must be carried
// through both.
struct Counts {
    std::uint64_t good, corrupted, lost, duplicated, outOfOrder, byteErrors, endFrames;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "good " << c.good << " corrupted " << c.corrupted << " lost " << c.lost
               << " duplicated " << c.duplicated << " out of order " << c.outOfOrder
               << " byte errors " << c.byteErrors << " end " << c.endFrames;
}

Counts parse(const Bytes& stream, std::size_t chunk) {
    eval::FrameTally tally;
    eval::FrameParser parser([&](const eval::ParsedFrame& f) { tally.record(f); });
    // `chunk` must not be 0, or `at` would stand still. The last piece is shortened to what
    // remains: 46 bytes in sevens give six full pieces and one of 4.
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        parser.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
    // An incomplete frame at the end of the stream can be settled only once no more bytes are to
    // come, so the counts are read after the flush.
    parser.flush();
    const auto& c = tally.counts();
    return {c.good, c.corrupted, c.lost, c.duplicated, c.outOfOrder, c.byteErrors, c.endFrames};
}

TEST(FrameParser, HandMadeStreams) {
    const std::uint32_t m = sequenceWithMarkerInPayload(0);
    // Holds a doubled first marker byte, then a whole marker with no valid header behind it: the
    // parser must find the marker at the second 0xA5 and still give it up without swallowing the
    // frame that follows.
    const Bytes garbage{'x', 0xA5, 0xA5, 0x4B, 0x00, 'y'};
    // Payload bytes that did not come count as byte errors: a frame cut at 20 keeps 10 payload
    // bytes, so 22 are wrong, while one cut at 45 misses just a CRC byte and has none. A broken
    // header shows as a gap in the sequence, so as lost. In 0, 2, 1, 1, 3 the late frame 1 fills
    // its gap and counts as good and out of order; its second copy is the duplicate.
    struct Case {
        std::string name;
        Bytes stream;
        Counts expected;
    } cases[] = {
        {"two frames glued", join({frame(0), frame(1)}), {2, 0, 0, 0, 0, 0, 0}},
        {"garbage around frames",
         join({garbage, frame(0), garbage, frame(1), garbage}),
         {2, 0, 0, 0, 0, 0, 0}},
        {"frame cut in the middle, then the next",
         join({cut(frame(0), 20), frame(1), frame(2)}),
         {2, 1, 0, 0, 0, kLength - 10, 0}},
        {"frame cut one byte short", join({cut(frame(0), 45), frame(1)}), {1, 1, 0, 0, 0, 0, 0}},
        {"frame cut at the end of the stream",
         join({frame(0), cut(frame(1), 15)}),
         {1, 1, 0, 0, 0, kLength - 5, 0}},
        {"marker inside a payload (frames before it never sent)",
         join({frame(m), frame(m + 1)}),
         {2, 0, m, 0, 0, 0, 0}},
        {"a valid header inside a payload whose CRC is right",
         join({withHeaderInPayload(frame(0), frame(7)), frame(1)}),
         {2, 0, 0, 0, 0, 0, 0}},
        {"one payload byte wrong",
         join({frame(0), flipped(frame(1), 12), frame(2)}),
         {2, 1, 0, 0, 0, 1, 0}},
        {"CRC wrong, payload right",
         join({flipped(frame(0), 44), frame(1)}),
         {1, 1, 0, 0, 0, 0, 0}},
        {"header check wrong: the frame is lost",
         join({frame(0), flipped(frame(1), 3), frame(2)}),
         {2, 0, 1, 0, 0, 0, 0}},
        {"length lying longer, next frame inside",
         join({withLength(frame(0), 200), frame(1), frame(2)}),
         {2, 1, 0, 0, 0, 200 - kLength, 0}},
        {"length lying shorter", join({withLength(frame(0), 8), frame(1)}), {1, 1, 0, 0, 0, 0, 0}},
        {"length out of range",
         join({withLength(frame(0), 2000), frame(1)}),
         {1, 0, 1, 0, 0, 0, 0}},
        {"duplicated and out of order",
         join({frame(0), frame(2), frame(1), frame(1), frame(3)}),
         {4, 0, 0, 1, 1, 0, 0}},
        {"end frame makes the missing tail lost",
         join({frame(0), frame(1), eval::encodeEndFrame(5), eval::encodeEndFrame(5)}),
         {2, 0, 3, 0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        // Seven does not divide 46, so the piece borders fall at different places in successive
        // frames.
        for (std::size_t chunk : {c.stream.size(), std::size_t{1}, std::size_t{7}})
            EXPECT_EQ(parse(c.stream, chunk), c.expected) << c.name << ", chunks of " << chunk;
    }
}

TEST(FrameTally, PerAndItsRating) {
    // The limits 1.0 and 5.0 belong to the worse rating, 7.0 still to the better one.
    struct Case {
        double per;
        eval::PerRating rating;
    } cases[] = {{0.0, eval::PerRating::Excellent}, {0.99, eval::PerRating::Excellent},
                 {1.0, eval::PerRating::Good},      {4.9, eval::PerRating::Good},
                 {5.0, eval::PerRating::Marginal},  {7.0, eval::PerRating::Marginal},
                 {7.1, eval::PerRating::Poor}};
    for (const auto& c : cases)
        EXPECT_EQ(eval::ratePer(c.per), c.rating) << c.per;

    eval::FrameTally tally;
    EXPECT_FALSE(tally.perPercent().has_value());
    tally.record({eval::ParsedFrame::Kind::Good, 0, kLength, 0});
    tally.record({eval::ParsedFrame::Kind::Corrupted, 1, kLength, 4});
    // The jump from 1 to 3 makes frame 2 lost: two good out of four gives 50 %.
    tally.record({eval::ParsedFrame::Kind::Good, 3, kLength, 0});
    EXPECT_DOUBLE_EQ(*tally.perPercent(), 50.0) << "frame 1 corrupted, frame 2 lost";
    // A lost frame has no bytes to compare, so the base is three frames of 32 bytes: 4 / 96.
    EXPECT_DOUBLE_EQ(*tally.byteErrorRate(), 4.0 / (3 * kLength));
}

}  // namespace
