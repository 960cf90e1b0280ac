// The transmit ring shared without a lock by the port's owner and the transmit worker.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "transmit_buffer.h"

namespace comm {
namespace {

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
    EXPECT_TRUE(ring.fits(5));
    EXPECT_FALSE(ring.fits(6));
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
        ring.append(bytes + round % 5, 7);
        ASSERT_EQ(ring.size(), 7);
        std::vector<std::uint8_t> out;
        while (ring.size() > 0) {
            const auto piece = takeFront(ring, ring.frontSize());
            out.insert(out.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(out, std::vector<std::uint8_t>(bytes + round % 5, bytes + round % 5 + 7));
    }
}

TEST(TransmitBuffer, ABlockAsLargeAsTheRingFitsAtEveryStart) {
    for (const std::int32_t capacity : {1, 5}) {
        for (std::int32_t start = 0; start < 2 * capacity; ++start) {
            TransmitBuffer ring(capacity);
            std::vector<std::uint8_t> filler(static_cast<std::size_t>(capacity), 0);
            for (std::int32_t moved = 0; moved < start; ++moved) {
                ring.append(filler.data(), 1);
                ring.consume(1);
            }
            std::vector<std::uint8_t> block(static_cast<std::size_t>(capacity));
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint8_t>(10 + i);
            ASSERT_TRUE(ring.fits(capacity)) << capacity << " from " << start;
            ring.append(block.data(), capacity);
            EXPECT_FALSE(ring.fits(1));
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

TEST(TransmitBuffer, AProducerAndAConsumerOnTwoThreadsPassEveryByteInOrder) {
    constexpr std::int32_t kCapacity = 1000;  // not a power of two: the ends fall anywhere
    constexpr std::size_t kTotal = 4 << 20;
    TransmitBuffer ring(kCapacity);
    std::vector<std::uint8_t> sent(kTotal);
    std::mt19937 random(7);
    for (auto& byte : sent)
        byte = static_cast<std::uint8_t>(random());

    std::thread consumer([&] {
        std::mt19937 sizes(11);
        std::vector<std::uint8_t> received;
        received.reserve(kTotal);
        while (received.size() < kTotal) {
            const std::int32_t available = ring.frontSize();
            if (available == 0) {
                std::this_thread::yield();
                continue;
            }
            const std::int32_t count =
                std::min<std::int32_t>(available, 1 + static_cast<std::int32_t>(sizes() % 300));
            received.insert(received.end(), ring.front(), ring.front() + count);
            ring.consume(count);
        }
        EXPECT_TRUE(received == sent);
    });
    std::mt19937 sizes(13);
    std::size_t offset = 0;
    while (offset < kTotal) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::size_t>(kTotal - offset, 1 + sizes() % 400));
        if (!ring.fits(count)) {
            std::this_thread::yield();
            continue;
        }
        ring.append(sent.data() + offset, count);
        offset += static_cast<std::size_t>(count);
    }
    consumer.join();
    EXPECT_EQ(ring.size(), 0);
}

}  // namespace
}  // namespace comm
