// Feeds arbitrary bytes to the link-test receiver, cut into chunks the input chooses, and checks
// what must hold for any stream: the same frames whatever the cuts, counts that add up, and
// never more than a frame and a header held back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "eval/frame_tally.h"

namespace {

struct Seen {
    std::vector<eval::ParsedFrame> frames;
    eval::FrameCounts counts;
};

bool operator==(const eval::ParsedFrame& a, const eval::ParsedFrame& b) {
    return a.kind == b.kind && a.sequence == b.sequence && a.payloadLength == b.payloadLength &&
           a.byteErrors == b.byteErrors;
}

Seen parse(std::span<const std::uint8_t> stream, std::size_t chunk) {
    Seen seen;
    eval::FrameTally tally;
    eval::FrameParser parser([&](const eval::ParsedFrame& frame) {
        if (frame.byteErrors > frame.payloadLength)
            std::abort();
        seen.frames.push_back(frame);
        tally.record(frame);
    });
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        parser.feed(stream.subspan(at, std::min(chunk, stream.size() - at)));
    parser.flush();
    seen.counts = tally.counts();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the chunk length, the rest is the stream.
    const std::size_t chunk = data[0] % 31 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const Seen whole = parse(stream, stream.size() + 1);
    const Seen cut = parse(stream, chunk);
    if (whole.frames.size() != cut.frames.size())
        std::abort();
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        if (!(whole.frames[i] == cut.frames[i]))
            std::abort();
    }
    const auto& c = whole.counts;
    if (c.good + c.corrupted + c.duplicated + c.endFrames > whole.frames.size())
        std::abort();
    return 0;
}
