/*
 * Converts between bytes and code points through one 32-entry table for 0x80..0x9F; outside that
 * range both directions keep the value. The reverse direction searches the same table, so its
 * entries must stay distinct for a round trip.
 */
#include "cp1252.h"

#include <array>

namespace app::cp1252 {

namespace {

// Bytes 0x80..0x9F; the other bytes equal their code points.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr bool isHighControl(char32_t value) {
    return value >= 0x80 && value <= 0x9F;
}

}  // namespace

char32_t toUnicode(std::uint8_t byte) {
    return isHighControl(byte) ? kHighControls[byte - 0x80] : char32_t{byte};
}

std::optional<std::uint8_t> fromUnicode(char32_t character) {
    if (character <= 0xFF && !isHighControl(character))
        return static_cast<std::uint8_t>(character);
    // U+20AC is found at index 0 and gives 0x80; U+0081 at index 1 gives 0x81. U+0080 is in no
    // entry and gives nothing.
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == character)
            return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace app::cp1252
