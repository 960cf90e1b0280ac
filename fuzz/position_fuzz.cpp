// Feeds arbitrary bytes to the position readers (NMEA 0183 from a GPS receiver, gpsd's JSON
// lines), cut into chunks the input chooses, and checks what must hold for any stream: the same
// fixes and counts whatever the cuts, and every fix with a position on the globe.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "eval/gpsd_json.h"
#include "eval/nmea_parser.h"

namespace {

struct Seen {
    std::vector<eval::PositionFix> fixes;
    std::uint64_t bad = 0;
};

void check(const eval::PositionFix& fix) {
    if (fix.mode == eval::FixMode::None)
        return;
    if (!(std::abs(fix.latitude) <= 90) || !(std::abs(fix.longitude) <= 180))
        std::abort();
}

template <typename Reader>
Seen read(std::span<const std::uint8_t> stream, std::size_t chunk) {
    Seen seen;
    Reader reader([&](const eval::PositionFix& fix) {
        check(fix);
        seen.fixes.push_back(fix);
    });
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        reader.feed(stream.subspan(at, std::min(chunk, stream.size() - at)), {});
    if constexpr (std::is_same_v<Reader, eval::NmeaParser>)
        seen.bad = reader.badSentences();
    else
        seen.bad = reader.badLines();
    return seen;
}

bool same(const Seen& a, const Seen& b) {
    if (a.fixes.size() != b.fixes.size() || a.bad != b.bad)
        return false;
    for (std::size_t i = 0; i < a.fixes.size(); ++i) {
        const auto& x = a.fixes[i];
        const auto& y = b.fixes[i];
        if (x.mode != y.mode || x.time != y.time ||
            (x.mode != eval::FixMode::None &&
             (x.latitude != y.latitude || x.longitude != y.longitude)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the reader and the chunk length, the rest is the stream.
    const std::size_t chunk = data[0] % 31 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    if (data[0] & 0x80) {
        if (!same(read<eval::GpsdStream>(stream, stream.size() + 1),
                  read<eval::GpsdStream>(stream, chunk)))
            std::abort();
    } else if (!same(read<eval::NmeaParser>(stream, stream.size() + 1),
                     read<eval::NmeaParser>(stream, chunk))) {
        std::abort();
    }
    return 0;
}
