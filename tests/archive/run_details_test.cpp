// A range test's positions and bands, a modem profile and a sweep: kept whole by the archive,
// shown and exported by its commands, and a file of schema version 3 carried forward.
#include <gtest/gtest.h>

#include <sstream>

#include "archive/archive_commands.h"
#include "archive/measurement_runs.h"
#include "archive/run_archive.h"
#include "archive/run_json.h"
#include "archive_test_support.h"
#include "sample_runs.h"

namespace {

using archive::RunArchive;
using archive::RunRecord;

// Starts from the sample run of seed 2, an even seed and so a sender awaiting echoes, with six
// frames, and hangs positions and bands on it. The tests compare a loaded run with a fresh or kept
// copy of this one, and some look for its literal figures in the printed text.
RunRecord rangeRun() {
    RunRecord run = archivetest::sampleRun(2, 6);
    archive::RangeRecord range;
    // The digits matter: the show command is expected to print this point with seven decimals, so
    // 13.404954 comes out as 13.4049540.
    range.base = eval::GeoPoint{52.5200066, 13.404954};
    range.bandMetres = 250;
    const eval::PositionMark marks[] = {eval::PositionMark::Current, eval::PositionMark::Current,
                                        eval::PositionMark::Stale, eval::PositionMark::NoFix,
                                        eval::PositionMark::NoSource};
    for (int k = 0; k < 5; ++k) {  // one frame fewer than the run has: the source came late
        eval::FrameTag tag;
        tag.mark = marks[k];
        tag.utc = "2026-12-16T09:30:0" + std::to_string(k) + ".125Z";
        tag.fixAgeMs = 120.5 * k;
        // Only the first three marks carry a fix and a distance. The NoFix and NoSource tags keep
        // the defaults but still have a time and an age, so the archive has to keep rows whose
        // position is absent.
        if (k < 3) {
            tag.fix.mode = k == 2 ? eval::FixMode::TwoD : eval::FixMode::ThreeD;
            tag.fix.latitude = 52.52 + 0.001 * k;
            tag.fix.longitude = 13.405 + 0.002 * k;
            // The third fix is two-dimensional and therefore has no altitude, while the first two
            // have 34.5 and 35.5.
            if (k != 2)
                tag.fix.altitude = 34.5 + k;
            tag.fix.horizontalError = 3.25;
            // The optional error and dilution figures are set on different tags, so each is seen
            // both present and empty: the vertical error on tag 0 alone, the two dilutions on tag
            // 1 alone.
            tag.fix.verticalError = k == 0 ? std::optional<double>(5.5) : std::nullopt;
            tag.fix.hdop = k == 1 ? std::optional<double>(0.9) : std::nullopt;
            tag.fix.vdop = k == 1 ? std::optional<double>(1.1) : std::nullopt;
            tag.fix.time = "2026-12-16T09:30:0" + std::to_string(k) + ".000Z";
            // Gives 0, 111.25 and 222.5 m. The last belongs to the stale tag and is looked for in
            // the JSON export.
            tag.distanceMetres = 111.25 * k;
        }
        range.tags.push_back(tag);
    }
    // Written by hand, not worked out from the tags: all three distances above lie below 250 m,
    // yet there is a second band. That one has a frame but no good one, and its two medians are
    // empty, so missing medians have to survive storage as well.
    range.bands = {{0, 250, 3, 2, 33.3, 21.5, 250.5},
                   {250, 500, 1, 0, 100.0, std::nullopt, std::nullopt}};
    run.range = range;
    return run;
}

// The surroundings shared by the profile and the sweep records. The archive's record builders copy
// from it what the tests later look up, such as the note and the floor.
archive::RunContext context() {
    archive::RunContext c;
    c.toolVersion = "9.8.7";
    c.portName = "/dev/ttyUSB7";  // no such device here: its identity is its name alone
    c.startedAt = archive::WallTime(std::chrono::seconds(1'797'500'000));
    // The floor has to hold a value before the next line writes through it.
    c.floor = eval::LineFloor{};
    // The fourth figure, 0.625, is the median, and the first test expects exactly this as the
    // run's calibration floor. All six differ, so taking the wrong one would show.
    c.floor->lineMs = eval::Summary{200, 0.5, 0.25, 0.625, 0.875, 1.5};
    c.note = "Labor, Modem C";
    return c;
}

// One figure is measured, the other has no value and only a note, which covers both forms. With
// `interrupted` set, the reason given here must come back as the record's reason and its outcome
// as "interrupted".
RunRecord profileRun(bool interrupted) {
    eval::ModemProfile profile;
    profile.figures = {
        {"keyup_median_ms", "key-up delay, median", "ms", 18.25, 0.5, 0.625, ""},
        {"tx_buffer_bytes", "transmit buffer", "bytes", std::nullopt, 0, 0, "> 4096 bytes"}};
    // The record's totals are the sums over these steps: 10 + 5 = 15 sent and 9 + 5 = 14 good, as
    // the first test checks.
    profile.steps = {{"air rate", 10, 9}, {"turnaround gap 20 ms", 5, 5}};
    profile.keyUpRawMs = eval::Summary{20, 18.5, 17.75, 18.875, 19.5, 20.25};
    profile.floorKnown = true;
    if (interrupted) {
        profile.abortedBecause = "interrupted by SIGINT";
        profile.interrupted = true;
    }
    return archive::profileRecord(context(), eval::ProfileSettings{}, profile);
}

// A sweep cut short: 10 to 30 in steps of 10 would make three points, but the device is lost at
// 20, so only two exist and the whole record is marked failed with the same reason.
RunRecord sweepRun() {
    eval::SweepRange range{"pause", 10, 30, 10};
    std::vector<eval::SweepPoint> points;
    for (std::uint32_t value : {10u, 20u}) {
        eval::SweepPoint p;
        p.value = value;
        p.ceilingBytesPerSecond = 800.5;
        p.report.outcome =
            value == 10 ? eval::LinkOutcome::Completed : eval::LinkOutcome::DeviceLost;
        p.report.reason = value == 10 ? "" : "the device /dev/ttyUSB7 is gone";
        p.report.elapsedSeconds = 3.5;
        // Each of the two points sends 40 frames, which makes the 80 expected of the whole record.
        // One lost and one corrupted of 40 give the 5 percent below.
        p.report.sent = 40;
        p.report.counts.good = 38;
        p.report.counts.lost = 1;
        p.report.counts.corrupted = 1;
        p.report.perPercent = 5.0;
        // Only the completed point has a link rate and timings; the lost one leaves them empty, so
        // both forms pass through the archive.
        p.report.linkBytesPerSecond = value == 10 ? std::optional<double>(610.25) : std::nullopt;
        if (value == 10) {
            // The zeros stand where no figure is compared later: expectSameSweep looks at the
            // count, median, p95 and maximum of the key-up delay, and at the median alone of the
            // round trip.
            p.report.keyUpMs = eval::Summary{40, 0, 0, 21.5, 24.25, 26.0};
            p.report.roundTripMs = eval::Summary{0, 0, 0, 255.5, 0, 0};
        }
        points.push_back(p);
    }
    eval::LinkTestSettings settings;
    settings.awaitEcho = true;
    return archive::sweepRecord(context(), settings, range, points, archive::outcome::kFailed,
                                "the device /dev/ttyUSB7 is gone");
}

// Compares with EXPECT_EQ even for floating-point figures, so a value must come back exactly, not
// just nearly. The size checks are ASSERTs because the loops index both lists by the length of the
// first; a failed one leaves this helper only, and the calling test goes on.
void expectSameRange(const archive::RangeRecord& a, const archive::RangeRecord& b) {
    ASSERT_EQ(a.base.has_value(), b.base.has_value());
    if (a.base) {
        EXPECT_EQ(a.base->latitude, b.base->latitude);
        EXPECT_EQ(a.base->longitude, b.base->longitude);
    }
    EXPECT_EQ(a.bandMetres, b.bandMetres);
    ASSERT_EQ(a.tags.size(), b.tags.size());
    for (std::size_t k = 0; k < a.tags.size(); ++k) {
        // Adds the index to the message of a failure, which would otherwise not tell which tag
        // differs.
        SCOPED_TRACE(k);
        const eval::FrameTag &s = a.tags[k], &t = b.tags[k];
        EXPECT_EQ(s.mark, t.mark);
        EXPECT_EQ(s.fix.mode, t.fix.mode);
        EXPECT_EQ(s.fix.latitude, t.fix.latitude);
        EXPECT_EQ(s.fix.longitude, t.fix.longitude);
        EXPECT_EQ(s.fix.altitude, t.fix.altitude);
        EXPECT_EQ(s.fix.horizontalError, t.fix.horizontalError);
        EXPECT_EQ(s.fix.verticalError, t.fix.verticalError);
        EXPECT_EQ(s.fix.hdop, t.fix.hdop);
        EXPECT_EQ(s.fix.vdop, t.fix.vdop);
        EXPECT_EQ(s.fix.time, t.fix.time);
        EXPECT_EQ(s.fixAgeMs, t.fixAgeMs);
        EXPECT_EQ(s.utc, t.utc);
        EXPECT_EQ(s.distanceMetres, t.distanceMetres);
    }
    ASSERT_EQ(a.bands.size(), b.bands.size());
    for (std::size_t k = 0; k < a.bands.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.bands[k].fromMetres, b.bands[k].fromMetres);
        EXPECT_EQ(a.bands[k].toMetres, b.bands[k].toMetres);
        EXPECT_EQ(a.bands[k].frames, b.bands[k].frames);
        EXPECT_EQ(a.bands[k].good, b.bands[k].good);
        EXPECT_EQ(a.bands[k].perPercent, b.bands[k].perPercent);
        EXPECT_EQ(a.bands[k].keyUpMedianMs, b.bands[k].keyUpMedianMs);
        EXPECT_EQ(a.bands[k].roundTripMedianMs, b.bands[k].roundTripMedianMs);
    }
}

// Order counts: figures and steps are matched by index, so a list that came back complete but
// shuffled fails. Of the raw key-up summary, the median and p95 are compared.
void expectSameProfile(const eval::ModemProfile& a, const eval::ModemProfile& b) {
    ASSERT_EQ(a.figures.size(), b.figures.size());
    for (std::size_t k = 0; k < a.figures.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.figures[k].key, b.figures[k].key);
        EXPECT_EQ(a.figures[k].label, b.figures[k].label);
        EXPECT_EQ(a.figures[k].unit, b.figures[k].unit);
        EXPECT_EQ(a.figures[k].value, b.figures[k].value);
        EXPECT_EQ(a.figures[k].uncertainty, b.figures[k].uncertainty);
        EXPECT_EQ(a.figures[k].floorMs, b.figures[k].floorMs);
        EXPECT_EQ(a.figures[k].note, b.figures[k].note);
    }
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        EXPECT_EQ(a.steps[k].what, b.steps[k].what);
        EXPECT_EQ(a.steps[k].sent, b.steps[k].sent);
        EXPECT_EQ(a.steps[k].good, b.steps[k].good);
    }
    ASSERT_EQ(a.keyUpRawMs.has_value(), b.keyUpRawMs.has_value());
    EXPECT_EQ(a.keyUpRawMs->median, b.keyUpRawMs->median);
    EXPECT_EQ(a.keyUpRawMs->p95, b.keyUpRawMs->p95);
    EXPECT_EQ(a.floorKnown, b.floorKnown);
    EXPECT_EQ(a.abortedBecause, b.abortedBecause);
    EXPECT_EQ(a.interrupted, b.interrupted);
}

// Points are matched by index, as they were swept. Optional summaries must agree on being present
// before their figures are read, since the lost point has none.
void expectSameSweep(const archive::SweepRecord& a, const archive::SweepRecord& b) {
    EXPECT_EQ(a.range.name, b.range.name);
    EXPECT_EQ(a.range.from, b.range.from);
    EXPECT_EQ(a.range.to, b.range.to);
    EXPECT_EQ(a.range.step, b.range.step);
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t k = 0; k < a.points.size(); ++k) {
        SCOPED_TRACE(k);
        const eval::SweepPoint &p = a.points[k], &q = b.points[k];
        EXPECT_EQ(p.value, q.value);
        EXPECT_EQ(p.ceilingBytesPerSecond, q.ceilingBytesPerSecond);
        EXPECT_EQ(p.report.outcome, q.report.outcome);
        EXPECT_EQ(p.report.reason, q.report.reason);
        EXPECT_EQ(p.report.elapsedSeconds, q.report.elapsedSeconds);
        EXPECT_EQ(p.report.sent, q.report.sent);
        EXPECT_EQ(p.report.counts.good, q.report.counts.good);
        EXPECT_EQ(p.report.counts.lost, q.report.counts.lost);
        EXPECT_EQ(p.report.counts.corrupted, q.report.counts.corrupted);
        EXPECT_EQ(p.report.perPercent, q.report.perPercent);
        EXPECT_EQ(p.report.linkBytesPerSecond, q.report.linkBytesPerSecond);
        ASSERT_EQ(p.report.keyUpMs.has_value(), q.report.keyUpMs.has_value());
        if (p.report.keyUpMs) {
            EXPECT_EQ(p.report.keyUpMs->count, q.report.keyUpMs->count);
            EXPECT_EQ(p.report.keyUpMs->median, q.report.keyUpMs->median);
            EXPECT_EQ(p.report.keyUpMs->p95, q.report.keyUpMs->p95);
            EXPECT_EQ(p.report.keyUpMs->max, q.report.keyUpMs->max);
        }
        ASSERT_EQ(p.report.roundTripMs.has_value(), q.report.roundTripMs.has_value());
        if (p.report.roundTripMs) {
            EXPECT_EQ(p.report.roundTripMs->median, q.report.roundTripMs->median);
        }
    }
}

TEST(RunDetails, KeepsPositionsBandsProfilesAndSweepsFieldByField) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    const RunRecord range = rangeRun(), profile = profileRun(true), sweep = sweepRun();
    RunRecord noBase = rangeRun();
    noBase.range->base.reset();  // no fix ever came
    std::int64_t ids[4] = {};
    {
        // The writing archive lives in its own block and is closed before the file is opened again
        // read-only, so what is loaded below comes from the file and not from the memory of the
        // object that stored it.
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        ids[0] = archive.store(range);
        ids[1] = archive.store(profile);
        ids[2] = archive.store(sweep);
        ids[3] = archive.store(noBase);
    }
    RunArchive archive(file, RunArchive::Access::ReadOnly);
    const RunRecord r = archive.load(ids[0]);
    ASSERT_TRUE(r.range);
    expectSameRange(*r.range, *range.range);
    // Six frames against five tags: the run's frames must not be trimmed to the number of
    // positions.
    EXPECT_EQ(r.frames.size(), 6u);
    EXPECT_FALSE(r.profile || r.sweep);
    const RunRecord n = archive.load(ids[3]);
    ASSERT_TRUE(n.range);
    expectSameRange(*n.range, *noBase.range);

    const RunRecord p = archive.load(ids[1]);
    EXPECT_EQ(p.kind, "profile");
    EXPECT_EQ(p.outcome, "interrupted");
    EXPECT_EQ(p.reason, "interrupted by SIGINT");
    EXPECT_EQ(p.options, profile.options);
    EXPECT_EQ(p.calibrationFloorMs, 0.625);  // the floor's median
    EXPECT_EQ(p.note, "Labor, Modem C");
    EXPECT_EQ(p.report.sent, 15u);
    EXPECT_EQ(p.report.counts.good, 14u);
    EXPECT_FALSE(p.range || p.sweep);
    ASSERT_TRUE(p.profile);
    expectSameProfile(*p.profile, *profile.profile);

    const RunRecord s = archive.load(ids[2]);
    EXPECT_EQ(s.kind, "sweep");
    EXPECT_EQ(s.outcome, "failed");
    EXPECT_EQ(s.report.sent, 80u);
    ASSERT_TRUE(s.sweep);
    expectSameSweep(*s.sweep, *sweep.sweep);

    // The list names the kind, and finds a kind by its word.
    ASSERT_EQ(archive.list("sweep").size(), 1u);
    EXPECT_EQ(archive.list("sweep").front().id, ids[2]);
    // Deleting a run takes its details along.
    RunArchive(file, RunArchive::Access::ReadWrite).remove(ids[0]);
    // Counts rows in the tables themselves, since rows left behind by a removed run would not show
    // through the archive's own methods. The two range runs had ten positions and four bands
    // between them; half must remain.
    archivetest::RawDatabase raw(file);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM frame_positions"), 5);  // noBase's
    EXPECT_EQ(raw.integer("SELECT count(*) FROM distance_bands"), 2);
}

TEST(RunDetails, CarriesAFileOfSchemaThreeForward) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    // Builds the old file from the SQL script. The temporary connection is gone at the end of the
    // statement, before the archive opens the same file.
    archivetest::RawDatabase(file).exec(archivetest::fileBytes(KL550R_ARCHIVE_SCHEMA_V3));
    {
        // Opening for writing is all the test does to bring the file forward; run 12 comes with
        // the script and must read back with its old figures.
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        const RunRecord old = archive.load(12);
        EXPECT_EQ(old.note, "Freitag, Antenne B");
        EXPECT_EQ(old.report.role, eval::LinkRole::Sender);
        EXPECT_EQ(old.calibrationFloorMs, 0.75);
        EXPECT_EQ(old.report.linkBytesPerSecond, 410.0);
        EXPECT_EQ(old.report.late, 1u);
        ASSERT_TRUE(old.report.roundTripMs);
        EXPECT_EQ(old.report.roundTripMs->p95, 262.0);
        ASSERT_EQ(old.frames.size(), 2u);
        EXPECT_EQ(old.frames[1].status, eval::FrameRecord::Status::EchoMissing);
        EXPECT_FALSE(old.range || old.profile || old.sweep);  // version 3 kept none
        const RunRecord next = rangeRun();
        // Storing the new kinds in the same file shows that it now takes positions and profiles
        // too, not just that the old run is still readable.
        expectSameRange(*archive.load(archive.store(next)).range, *next.range);
        expectSameProfile(*archive.load(archive.store(profileRun(false))).profile,
                          *profileRun(false).profile);
    }
    archivetest::RawDatabase raw(file);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 4);
    // The old run 12 and the two stored above.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM runs"), 3);
}

TEST(RunDetails, CommandsShowAndExportEachKind) {
    archivetest::TempFolder folder;
    const auto file = folder.path() / "runs.sqlite";
    std::int64_t range = 0, profile = 0, sweep = 0;
    {
        RunArchive archive(file, RunArchive::Access::ReadWrite);
        range = archive.store(rangeRun());
        profile = archive.store(profileRun(false));
        sweep = archive.store(sweepRun());
    }
    // Runs one command as the program would and returns what it printed. The status is checked
    // with EXPECT because ASSERT returns without a value, which a lambda returning a string cannot
    // do; the error text is shown if the command fails.
    auto run = [&](archive::ArchiveCommand::Action action, std::int64_t id,
                   archive::ArchiveCommand::Format format = archive::ArchiveCommand::Format::Json) {
        archive::ArchiveCommand command;
        command.action = action;
        command.archive = file;
        command.runs = {id};
        command.format = format;
        std::ostringstream out, err;
        EXPECT_EQ(archive::runArchiveCommand(command, {}, out, err), 0) << err.str();
        return out.str();
    };
    using Action = archive::ArchiveCommand::Action;
    using Format = archive::ArchiveCommand::Format;
    // The id 0 names no stored run here; the list must still show all three kinds.
    const std::string list = run(Action::List, 0);
    for (const char* kind : {"link_test", "profile", "sweep"})
        EXPECT_NE(list.find(kind), std::string::npos) << kind;
    EXPECT_NE(run(Action::Show, range).find("base point: 52.5200066, 13.4049540"),
              std::string::npos);
    EXPECT_NE(run(Action::Show, profile).find("key-up delay, median"), std::string::npos);
    // The second point of the sweep, named by the swept setting and its value.
    EXPECT_NE(run(Action::Show, sweep).find("pause 20: device_lost"), std::string::npos);
    // JSON under the archive's column names; CSV as each kind's own table.
    const std::string json = run(Action::Export, range);
    EXPECT_NE(json.find("\"band_width_m\": 250"), std::string::npos);
    EXPECT_NE(json.find("\"mark\": \"stale\""), std::string::npos);
    EXPECT_NE(json.find("\"distance_m\": 222.5"), std::string::npos);
    EXPECT_NE(run(Action::Export, profile).find("\"tx_buffer_bytes\""), std::string::npos);
    EXPECT_NE(run(Action::Export, sweep).find("\"ceiling_bytes_per_s\": 800.5"), std::string::npos);
    // Finding the text at position 0 means that the CSV starts with it. Its first column bears the
    // name of the swept setting, "pause".
    EXPECT_EQ(
        run(Action::Export, sweep, Format::Csv).rfind("pause,outcome,sent,good,per_percent", 0),
        0u);
    // profileRun is built from constants, so a second call gives the same profile as the stored
    // one and the export can be compared as a whole.
    EXPECT_EQ(run(Action::Export, profile, Format::Csv),
              eval::profileCsv(*profileRun(false).profile));
}

}  // namespace
