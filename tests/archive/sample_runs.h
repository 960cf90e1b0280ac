// Runs made up for the archive's tests: every field set, some figures unmeasured, frames of
// every state, a note with quotes, markup and umlauts.
#pragma once

#include <string>

#include "archive/run_record.h"

namespace archivetest {

// The same seed gives the same run; different seeds vary which optional figures are present.
// `frameCount` must be at least 5, because five frames are taken off it below in unsigned
// arithmetic; the range test's 6 leaves one good.
inline archive::RunRecord sampleRun(int seed, std::size_t frameCount = 50) {
    using eval::FrameRecord;
    archive::RunRecord run;
    run.toolVersion = "0.1." + std::to_string(seed);
    run.host = "messplatz-" + std::to_string(seed % 3);
    run.port = {"/dev/serial/by-id/usb-FTDI-" + std::to_string(seed),
                "/dev/ttyUSB" + std::to_string(seed % 4),
                "0403",
                "6001",
                "FTDI",
                "FT232R USB UART",
                "A" + std::to_string(10000 + seed),
                ""};
    run.lineSettings = "9600 8N1";
    eval::LinkTestSettings settings;
    // Odd seeds receive, even seeds send and await echoes, so only even ones have round-trip
    // times.
    settings.role = seed % 2 ? eval::LinkRole::Receiver : eval::LinkRole::Sender;
    settings.awaitEcho = seed % 2 == 0;
    settings.frames = static_cast<std::uint32_t>(frameCount);
    run.options = archive::settingsOptions(settings);
    // 2026-12-14 (a Monday) plus `seed` days, 09:30 UTC.
    run.startedAt = archive::WallTime(std::chrono::seconds(1'797'240'600 + seed * 86'400));
    run.endedAt = run.startedAt + std::chrono::milliseconds(12'345 + seed);
    run.utcOffsetMinutes = 60;
    // Seeds 4, 9, 14 and so on are interrupted, and `finished` below follows from this.
    run.outcome = seed % 5 == 4 ? "interrupted" : "completed";
    run.reason = seed % 5 == 4 ? "signal 2" : "";
    eval::LinkTestReport& r = run.report;
    r.role = settings.role;
    r.elapsedSeconds = 12.345 + seed;
    r.sent = frameCount;
    r.transmitted = frameCount + 3;
    r.ctsTimeouts = static_cast<std::uint64_t>(seed % 3);
    r.counts = {frameCount - 5, 2, 3, 1, 1, 17, 64 * frameCount, 64 * (frameCount - 5), 3};
    // Five frames not good, as a percentage, plus a trace of the seed: 50 frames and seed 2 give
    // 10.002.
    r.perPercent = 500.0 / static_cast<double>(frameCount) + seed * 0.001;
    // Left out for seeds 1, 4, 7 and so on.
    r.byteErrorRate = seed % 3 == 1 ? std::nullopt : std::optional<double>(0.000123 * seed);
    r.serialLineBytesPerSecond = 700.5 + seed;
    r.linkBytesPerSecond = 600.25 + seed;
    r.late = 2 + seed;
    r.perLowerBound = seed % 2 == 1;
    r.netBytesPerSecond = seed % 2 ? std::optional<double>(400.25) : std::nullopt;
    r.rtsOnShare = 0.42;
    r.keyUpMs = eval::Summary{frameCount, 21.5, 20.25, 21.0, 24.75, 26.5 + seed};
    if (settings.awaitEcho)
        r.roundTripMs = eval::Summary{frameCount - 5, 250.0, 240.125, 251.5, 266.0, 270.0};
    r.finished = run.outcome == "completed";
    for (std::size_t k = 0; k < frameCount; ++k) {
        FrameRecord frame;
        frame.sequence = static_cast<std::uint32_t>(k);
        // By the last digit of the index: 3 is corrupted, 7 lacks its echo, the rest are good. A
        // run of six frames has just frame 3 corrupted. The report's counts above are set on their
        // own and not tallied from these frames.
        frame.status = k % 10 == 3   ? FrameRecord::Status::Corrupted
                       : k % 10 == 7 ? FrameRecord::Status::EchoMissing
                                     : FrameRecord::Status::Good;
        frame.atMs = 300.5 * static_cast<double>(k) + seed;
        // Spreads the delays over 20 to 28 ms without randomness: for seed 2, frame 0 gets 22 and
        // frame 1 gets 20, as 9 % 9 is 0.
        frame.keyUpMs = 20.0 + static_cast<double>((k * 7 + static_cast<std::size_t>(seed)) % 9);
        if (frame.status == FrameRecord::Status::Good && settings.awaitEcho)
            frame.roundTripMs = 250.0 + static_cast<double>(k % 13);
        frame.byteErrors = frame.status == FrameRecord::Status::Corrupted ? 2 : 0;
        run.frames.push_back(frame);
    }
    // Only odd seeds have a calibration floor.
    run.calibrationFloorMs = seed % 2 ? std::optional<double>(0.75) : std::nullopt;
    // Appended, not "literal" + temporary: that trips GCC 12's -Wrestrict false alarm at -O3.
    run.note = "Antenne \"B\" <Dach> Größe ";
    run.note += std::to_string(seed);
    return run;
}

}  // namespace archivetest
