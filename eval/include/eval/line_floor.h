// The measurement floor: how long this PC, its adapter and its driver take to show a line
// change and a byte, measured through a loopback plug (TxD to RxD, RTS to CTS). Every key-up,
// turnaround and round trip the tool measures contains this delay; taking the floor's median
// off and its spread as the error band gives the modem's own figure.
#pragma once

#include <optional>
#include <string>

#include "eval/port_probe.h"
#include "eval/summary_statistics.h"

namespace eval {

struct FloorSettings {
    /// RTS on/off pairs; the RTS-on-to-CTS-on times are the line samples.
    int toggles = 200;
    /// Single bytes written one at a time and waited for.
    int bytes = 200;
    /// Longest wait for one change or byte before the plug counts as missing.
    Milliseconds timeout{1000};
};

struct LineFloor {
    /// RTS set to CTS seen, in ms.
    std::optional<Summary> lineMs;
    /// Byte written to byte read, less the byte's own time on the line, in ms.
    std::optional<Summary> byteMs;
    /// The byte's time on the line that was taken off, in ms.
    double characterMs = 0;
    /// Why a part is missing ("no CTS came back: is the loopback plug in?"), or empty.
    std::string problem;
};

/// Measures the floor through a looped-back port. Throws ProbeAborted when the device goes or
/// a stop is asked for.
LineFloor measureLineFloor(PortProbe& probe, const FloorSettings& settings = {});

/// A figure with the floor taken off: the raw median less the floor's median, and an error
/// band from the floor's spread (its median to its minimum and to its 95th percentile, the
/// wider of the two) added to the figure's own.
struct CorrectedFigure {
    double valueMs = 0;
    double bandMs = 0;
    double floorMs = 0;
};

/// Corrects `rawMs` (a median) by the floor `floor` (nothing: taken as 0, band 0).
CorrectedFigure correctByFloor(double rawMs, const std::optional<Summary>& floor,
                               double ownBandMs = 0);

}  // namespace eval
