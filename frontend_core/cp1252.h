// Windows-1252, the single-byte character set of the line: every byte the tool sends or
// receives is one character of it.
#pragma once

#include <cstdint>
#include <optional>

namespace app::cp1252 {

/// The character a byte stands for. The five bytes that Windows-1252 leaves unassigned
/// (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the C1 control characters of the same value, as
/// Windows does, so every byte survives a round trip.
char32_t toUnicode(std::uint8_t byte);

/// The byte for a character, or nothing when Windows-1252 has no such character.
std::optional<std::uint8_t> fromUnicode(char32_t character);

}  // namespace app::cp1252
