/*
 * Flattens the settings of a link test into name and value strings in a fixed order. Durations
 * carry their unit in the option's name, so the value is a bare number.
 */
#include "archive/run_record.h"

namespace archive {
namespace {

std::string milliseconds(eval::Milliseconds value) {
    return std::to_string(value.count());
}

}  // namespace

std::vector<std::pair<std::string, std::string>> settingsOptions(const eval::LinkTestSettings& s) {
    // A pause of 250 ms becomes {"pause_ms", "250"}; the echo flag is written as a word, not as 0
    // or 1.
    return {
        {"role", std::string(eval::roleKey(s.role))},
        {"frames", std::to_string(s.frames)},
        {"length", std::to_string(s.payloadLength)},
        {"pause_ms", milliseconds(s.pause)},
        {"echo", s.awaitEcho ? "yes" : "no"},
        {"echo_timeout_ms", milliseconds(s.echoTimeout)},
        {"turnaround_ms", milliseconds(s.turnaround)},
        {"timeout_ms", milliseconds(s.idleTimeout)},
        {"end_frames", std::to_string(s.endFrames)},
        {"cts_timeout_ms", milliseconds(s.handshake.ctsTimeout)},
        {"release_ms", milliseconds(s.handshake.releaseDelay)},
        {"carrier_gap_ms", milliseconds(s.handshake.carrierGap)},
        {"carrier_timeout_ms", milliseconds(s.handshake.carrierTimeout)},
    };
}

}  // namespace archive
