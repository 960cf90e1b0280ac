#include "eval/line_floor.h"

#include <algorithm>
#include <array>

namespace eval {
namespace {

// A report still on its way from before the first sample is let through in this time.
constexpr Milliseconds kSettleTime{20};

// Samples of RTS on to CTS on, with CTS brought back off between them. Each sample ends when
// the port's CTS report arrives, not when the level first reads on: a plug loops the line
// back at once, and a look at the level would measure only the call that reads it, not the
// wake-up every key-up contains.
std::optional<Summary> measureLine(PortProbe& probe, const FloorSettings& settings,
                                   std::string& problem) {
    SummaryStatistics samples;
    probe.setRts(false);
    if (!probe.waitForCts(false, settings.timeout)) {
        problem = "CTS stays on with RTS off: is the loopback plug in?";
        return std::nullopt;
    }
    probe.idle(kSettleTime);
    for (int i = 0; i < settings.toggles; ++i) {
        const TimePoint raised = LinkClock::now();
        probe.setRts(true);
        const auto seen = probe.waitForCtsReport(true, settings.timeout);
        probe.setRts(false);
        if (!seen) {
            problem = "no CTS came back for RTS: is the loopback plug in (RTS to CTS)?";
            break;
        }
        samples.add(millisecondsBetween(raised, *seen));
        if (!probe.waitForCtsReport(false, settings.timeout)) {
            problem = "CTS stays on with RTS off: is the loopback plug in?";
            break;
        }
    }
    return samples.summary();
}

std::optional<Summary> measureBytes(PortProbe& probe, const FloorSettings& settings,
                                    double characterMs, std::string& problem) {
    SummaryStatistics samples;
    probe.discardInput();
    for (int i = 0; i < settings.bytes; ++i) {
        const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(0x30 + i % 64)};
        const TimePoint written = LinkClock::now();
        probe.write(byte);
        std::vector<TimePoint> arrivals;
        const auto back = probe.readBytes(1, settings.timeout, &arrivals);
        if (back.empty()) {
            if (problem.empty())
                problem = "no byte came back: is the loopback plug in (TxD to RxD)?";
            break;
        }
        samples.add(millisecondsBetween(written, arrivals.front()) - characterMs);
    }
    return samples.summary();
}

}  // namespace

LineFloor measureLineFloor(PortProbe& probe, const FloorSettings& settings) {
    LineFloor floor;
    floor.characterMs = std::chrono::duration<double, std::milli>(probe.characterTime()).count();
    floor.lineMs = measureLine(probe, settings, floor.problem);
    floor.byteMs = measureBytes(probe, settings, floor.characterMs, floor.problem);
    return floor;
}

CorrectedFigure correctByFloor(double rawMs, const std::optional<Summary>& floor,
                               double ownBandMs) {
    CorrectedFigure figure{rawMs, ownBandMs, 0};
    if (!floor)
        return figure;
    figure.floorMs = floor->median;
    figure.valueMs = rawMs - floor->median;
    figure.bandMs = ownBandMs + std::max(floor->median - floor->min, floor->p95 - floor->median);
    return figure;
}

}  // namespace eval
