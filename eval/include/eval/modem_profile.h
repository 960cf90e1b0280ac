// The modem profile: the far modem's datasheet figures measured through the link, against an
// echo on the other side (kl550r-linktest --role echo --repeat): key-up delay, carrier hold,
// the shortest turnaround gap with no frame lost, the air rate and the transmit buffer, each
// with its uncertainty and the floor it was corrected by. A figure the link cannot show is
// given as such, never as a number that did not happen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eval/line_floor.h"
#include "eval/port_probe.h"

namespace eval {

/// The parts of the sequence, in their order.
enum class ProfileStage : std::uint8_t { KeyUp, AirRate, Turnaround, Buffer };

struct ProfileSettings {
    int keyUps = 20;
    /// Between two key-ups with RTS off: longer than the modem's carrier hold, within which
    /// RTS on again gets CTS at once and the key-up would look instant.
    Milliseconds keyUpGap{300};
    /// Longest wait for CTS after RTS on (and for it to go after RTS off).
    Milliseconds ctsTimeout{1000};
    /// Longest wait for an echo's answer to begin and to end.
    Milliseconds echoTimeout{5000};
    /// And this much more per byte of the frame: 10 ms lets an air rate down to 100 B/s through.
    Milliseconds echoTimePerByte{10};
    /// The echo's own pause after a frame before it keys (its --turnaround), so that the
    /// profile knows when the answer can begin at the earliest.
    Milliseconds releaseDelay{20};
    /// Turnaround: gaps from the far carrier's end to our RTS on, in this step, up to the last.
    Milliseconds gapStep{20};
    Milliseconds longestGap{200};
    /// Transmit buffer: burst lengths in bytes, growing.
    std::vector<std::size_t> bursts{512, 1024, 2048, 4096};
    /// Told as each part begins (on the thread that runs the profile), for a progress display.
    std::function<void(ProfileStage stage)> stageBegins;
};

/// One figure of the datasheet-like table.
struct ProfileFigure {
    std::string key;    // for JSON and CSV: "keyup_median_ms"
    std::string label;  // for people: "key-up delay, median"
    std::string unit;   // "ms", "bytes", "B/s", "%"
    /// Nothing where no number can be given (see note).
    std::optional<double> value;
    double uncertainty = 0;
    /// The floor taken off (ms), 0 where none applies or none was known.
    double floorMs = 0;
    /// "> 4096 bytes", "not reported by the modem", "upper bound: ...", "not measured: ...".
    std::string note;
};

/// PER at one step of the sequence.
struct ProfileStep {
    std::string what;  // "air rate", "turnaround gap 20 ms", ...
    int sent = 0;
    int good = 0;
};

struct ModemProfile {
    std::vector<ProfileFigure> figures;
    std::vector<ProfileStep> steps;
    std::optional<Summary> keyUpRawMs;
    bool floorKnown = false;
    /// Why the profile stopped early (device lost, stop), or empty.
    std::string abortedBecause;
    bool interrupted = false;
};

/// Runs the sequence. Never throws for a lost device or a stop: what was measured stays, the
/// rest is marked "not measured".
ModemProfile profileModem(PortProbe& probe, const std::optional<LineFloor>& floor,
                          const ProfileSettings& settings = {});

std::string profileJson(const ModemProfile& profile);
std::string profileCsv(const ModemProfile& profile);
std::string profileText(const ModemProfile& profile);

}  // namespace eval
