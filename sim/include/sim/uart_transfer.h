// What a UART set to one line format receives from a UART that sends in another: the sent
// characters are turned into line levels bit by bit and sampled again the way a receiver does
// (start edge, mid-bit samples, stop bit check). Matching formats give the bytes back unchanged;
// a different rate or frame gives the garbage and the framing errors a real line would give.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/line_format.h"

namespace sim {

/// The characters received from `bytes` sent back to back with `sender`'s format, the line
/// idle before and after, by a receiver with `receiver`'s format.
std::vector<ReceivedChar> transferCharacters(std::span<const std::uint8_t> bytes,
                                             const LineFormat& sender, const LineFormat& receiver);

}  // namespace sim
