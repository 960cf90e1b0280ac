// Byte strings for wire fixtures, written the way captures show them: "ff fa 2c 01 ff f0".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rfc2217test {

using Bytes = std::vector<std::uint8_t>;

// Spaces are skipped wherever they stand, so "ff fa" and "fffa" give the same two bytes.
inline Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    // "ff f" leaves one digit over; throwing keeps a mistyped fixture from passing as a shorter
    // one.
    if (!digits.empty())
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Lower case with single spaces between bytes, so hex() reads the result back to the same bytes;
// 0x2c splits into 2 and 12, giving "2c".
inline std::string toHex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty())
            out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// A literal passed here ends at its first zero byte.
inline Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace rfc2217test
