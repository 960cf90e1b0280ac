// Random payloads for transfer tests, the same for the same seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> bytes(count);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t word = random();
        for (int k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    for (; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace testsupport
