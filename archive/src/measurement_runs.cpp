/*
 * Turns finished profile and sweep measurements into run records. beginRecord fills in what both
 * kinds share, and each builder then adds its options, outcome, summed counts and the detailed
 * result. The end time is read from the clock while the record is built, so a builder has to be
 * called as soon as the measurement is over.
 */
#include "archive/measurement_runs.h"

#include "archive/host_name.h"
#include "archive/port_identity.h"
#include "archive/wall_time.h"

namespace archive {
namespace {

std::string milliseconds(eval::Milliseconds value) {
    return std::to_string(value.count());
}

// All values are stored as text, and the burst sizes share one option: 1, 8 and 64 become
// "1,8,64". Without bursts that value is empty.
std::vector<std::pair<std::string, std::string>> profileOptions(const eval::ProfileSettings& s) {
    std::string bursts;
    for (const std::size_t burst : s.bursts) {
        if (!bursts.empty())
            bursts += ',';
        bursts += std::to_string(burst);
    }
    return {{"key_ups", std::to_string(s.keyUps)},
            {"keyup_gap_ms", milliseconds(s.keyUpGap)},
            {"cts_timeout_ms", milliseconds(s.ctsTimeout)},
            {"echo_timeout_ms", milliseconds(s.echoTimeout)},
            {"echo_time_per_byte_ms", milliseconds(s.echoTimePerByte)},
            {"release_ms", milliseconds(s.releaseDelay)},
            {"gap_step_ms", milliseconds(s.gapStep)},
            {"longest_gap_ms", milliseconds(s.longestGap)},
            {"bursts", bursts}};
}

double secondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

RunRecord beginRecord(std::string_view kind, const RunContext& context) {
    RunRecord run;
    run.kind = kind;
    run.toolVersion = context.toolVersion;
    run.host = hostName();
    run.port = identifyPort(context.portName);
    run.lineSettings = context.lineSettings;
    run.startedAt = context.startedAt;
    run.endedAt = std::chrono::system_clock::now();
    // The offset is taken at the start and kept for the whole run, so start and end are shown on
    // the same clock even if daylight saving changes in between.
    run.utcOffsetMinutes = localUtcOffsetMinutes(context.startedAt);
    // Both the floor and its line timing may be absent; the field is then left as it was.
    if (context.floor && context.floor->lineMs)
        run.calibrationFloorMs = context.floor->lineMs->median;
    run.note = context.note;
    return run;
}

RunRecord profileRecord(const RunContext& context, const eval::ProfileSettings& settings,
                        const eval::ModemProfile& profile) {
    RunRecord run = beginRecord(kind::kProfile, context);
    run.options = profileOptions(settings);
    // The abort reason decides first: if it is empty the run counts as completed, and interrupted
    // only separates the two kinds of abort.
    run.outcome = profile.abortedBecause.empty() ? outcome::kCompleted
                  : profile.interrupted          ? outcome::kInterrupted
                                                 : outcome::kFailed;
    run.reason = profile.abortedBecause;
    eval::LinkTestReport& r = run.report;
    r.role = eval::LinkRole::Sender;
    r.finished = profile.abortedBecause.empty();
    r.elapsedSeconds = secondsBetween(run.startedAt, run.endedAt);
    // Steps with 9 of 10 and 20 of 20 frames good add up to 30 sent and 29 good.
    for (const eval::ProfileStep& step : profile.steps) {
        r.sent += static_cast<std::uint64_t>(step.sent);
        r.counts.good += static_cast<std::uint64_t>(step.good);
    }
    r.keyUpMs = profile.keyUpRawMs;
    run.profile = profile;
    return run;
}

RunRecord sweepRecord(const RunContext& context, const eval::LinkTestSettings& settings,
                      const eval::SweepRange& range, const std::vector<eval::SweepPoint>& points,
                      std::string_view outcome, std::string reason) {
    RunRecord run = beginRecord(kind::kSweep, context);
    run.options = settingsOptions(settings);
    run.options.emplace_back("sweep", range.name);
    run.options.emplace_back("sweep_from", std::to_string(range.from));
    run.options.emplace_back("sweep_to", std::to_string(range.to));
    run.options.emplace_back("sweep_step", std::to_string(range.step));
    run.outcome = outcome;
    run.reason = std::move(reason);
    eval::LinkTestReport& r = run.report;
    r.role = settings.role;
    // Before "::" only namespaces and types are looked up, so outcome::kCompleted still names the
    // constant although the parameter is also called outcome.
    r.finished = outcome == outcome::kCompleted;
    r.elapsedSeconds = secondsBetween(run.startedAt, run.endedAt);
    // The whole sweep's frames; its rates belong to each step, not to the sum.
    for (const eval::SweepPoint& point : points) {
        r.sent += point.report.sent;
        r.counts.good += point.report.counts.good;
    }
    run.sweep = SweepRecord{range, points};
    return run;
}

}  // namespace archive
