// The transmit worker's ring of queued bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transmit_buffer.h"

namespace comm {
namespace {

// The count must not exceed frontSize(), because only that many bytes lie in one piece from
// front(). The copy is made before consume(), which gives the space back for new bytes.
std::vector<std::uint8_t> takeFront(TransmitBuffer& ring, std::int32_t count) {
    std::vector<std::uint8_t> taken(ring.front(), ring.front() + count);
    ring.consume(count);
    return taken;
}

TEST(TransmitBuffer, KeepsTheOrderAcrossTheEndAndTellsFullFromEmpty) {
    TransmitBuffer ring(8);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    ring.append(bytes, 8);
    EXPECT_EQ(ring.size(), 8);
    EXPECT_EQ(ring.room(), 0);
    EXPECT_EQ(ring.frontSize(), 8);
    EXPECT_EQ(takeFront(ring, 5), std::vector<std::uint8_t>({1, 2, 3, 4, 5}));

    // Five bytes free, three of them at the end and two at the start: the front stops at the
    // end, and what follows comes from the start.
    EXPECT_EQ(ring.room(), 5);
    ring.append(bytes + 8, 4);
    EXPECT_EQ(ring.size(), 7);
    EXPECT_EQ(ring.room(), 1);
    EXPECT_EQ(ring.frontSize(), 3);
    EXPECT_EQ(takeFront(ring, 3), std::vector<std::uint8_t>({6, 7, 8}));
    EXPECT_EQ(ring.frontSize(), 4);
    EXPECT_EQ(takeFront(ring, 4), std::vector<std::uint8_t>({9, 10, 11, 12}));
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.room(), 8);

    // Many times round: the positions wrap and the counts stay right.
    for (int round = 0; round < 50; ++round) {
        // The slice starts one value later each round, from 0 to 4, so bytes left over from the
        // round before would show up in the comparison. The largest offset, 4 + 7 = 11, stays
        // within the 12 source bytes.
        ring.append(bytes + round % 5, 7);
        ASSERT_EQ(ring.size(), 7);
        std::vector<std::uint8_t> out;
        // A block that runs over the end comes out in more than one piece, so the loop goes on
        // until the ring is empty.
        while (ring.size() > 0) {
            const auto piece = takeFront(ring, ring.frontSize());
            out.insert(out.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(out, std::vector<std::uint8_t>(bytes + round % 5, bytes + round % 5 + 7));
    }
}

TEST(TransmitBuffer, ABlockAsLargeAsTheRingFitsAtEveryStart) {
    for (const std::int32_t capacity : {1, 5}) {
        // For capacity 5 the starts run from 0 to 9, which is twice round the ring. Capacity 1 is
        // the smallest case, where one byte fills the ring.
        for (std::int32_t start = 0; start < 2 * capacity; ++start) {
            TransmitBuffer ring(capacity);
            std::vector<std::uint8_t> filler(static_cast<std::size_t>(capacity), 0);
            for (std::int32_t moved = 0; moved < start; ++moved) {
                // One byte in and one out moves the position on by a step and leaves the ring
                // empty.
                ring.append(filler.data(), 1);
                ring.consume(1);
            }
            std::vector<std::uint8_t> block(static_cast<std::size_t>(capacity));
            // The values count up from 10, so a zero left by the filler cannot pass for a byte of
            // the block.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint8_t>(10 + i);
            ASSERT_EQ(ring.room(), capacity) << capacity << " from " << start;
            ring.append(block.data(), capacity);
            EXPECT_EQ(ring.room(), 0);
            EXPECT_EQ(ring.size(), capacity);
            std::vector<std::uint8_t> out;
            while (ring.size() > 0) {
                const auto piece = takeFront(ring, ring.frontSize());
                out.insert(out.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(out, block) << capacity << " from " << start;
        }
    }
}

}  // namespace
}  // namespace comm
