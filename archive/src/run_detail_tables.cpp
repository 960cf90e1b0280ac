/*
 * Writes and reads the parts of a run that need tables of their own: range positions and distance
 * bands, profile figures and steps, and sweep points. Each kind of detail has a store function and
 * a load function, which storeRunDetails and loadRunDetails pick from the record. Rows carry the
 * run's id and their index in the list as position, and are read back in that order. Values
 * already held in the run's row or options are not stored again; the load functions take them from
 * the record, which must therefore be filled from those first.
 */
#include "run_detail_tables.h"

#include <charconv>

#include "run_keys.h"

namespace archive {
namespace {

// For plain doubles that have no empty state of their own: turns a value that does not count into
// a null column.
std::optional<double> orNothing(bool known, double value) {
    return known ? std::optional<double>(value) : std::nullopt;
}

// Writes the per-frame tags and the bands. The base point and band width are not written here, as
// bindRun puts them in the run's row.
void storeRange(SqliteConnection& connection, std::int64_t id, const RangeRecord& range) {
    SqliteStatement position(connection,
                             "INSERT INTO frame_positions VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < range.tags.size(); ++k) {
        const eval::FrameTag& tag = range.tags[k];
        // A position exists for a current or stale fix only; the others keep none.
        const bool placed =
            tag.mark == eval::PositionMark::Current || tag.mark == eval::PositionMark::Stale;
        const eval::PositionFix& fix = tag.fix;
        // The parameters follow the table's column order, since the insert names no columns: run
        // id, position, then the tag's values. A column added to the table must be added here at
        // the same place.
        position.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        position.bind(3, eval::positionMarkKey(tag.mark)).bind(4, eval::fixModeKey(fix.mode));
        // Without a current or stale mark the fix may still hold numbers, such as the 0 that
        // loadRange fills in. Storing null keeps those from being taken for a real place.
        position.bind(5, orNothing(placed, fix.latitude))
            .bind(6, orNothing(placed, fix.longitude))
            .bind(7, placed ? fix.altitude : std::nullopt);
        position.bind(8, placed ? fix.horizontalError : std::nullopt)
            .bind(9, placed ? fix.verticalError : std::nullopt)
            .bind(10, placed ? fix.hdop : std::nullopt)
            .bind(11, placed ? fix.vdop : std::nullopt);
        // The fix time is text and becomes empty, not null, when there is no position. Fix age,
        // UTC time and distance are written whatever the mark is.
        position.bind(12, std::string_view(placed ? fix.time : std::string()))
            .bind(13, tag.fixAgeMs)
            .bind(14, std::string_view(tag.utc))
            .bind(15, tag.distanceMetres);
        position.run();
    }
    SqliteStatement band(connection,
                         "INSERT INTO distance_bands VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < range.bands.size(); ++k) {
        const eval::DistanceBand& b = range.bands[k];
        band.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        band.bind(3, b.fromMetres).bind(4, b.toMetres);
        band.bind(5, static_cast<std::int64_t>(b.frames))
            .bind(6, static_cast<std::int64_t>(b.good));
        // These three figures may be missing for a band and are then stored as null, unlike its
        // limits and frame counts.
        band.bind(7, b.perPercent).bind(8, b.keyUpMedianMs).bind(9, b.roundTripMedianMs);
        band.run();
    }
}

// Adds to `range`, which readRun has already created with its base and band width. The lists are
// not cleared first, so they must be empty on entry.
void loadRange(SqliteConnection& connection, std::int64_t id, RangeRecord& range) {
    SqliteStatement positions(connection,
                              "SELECT mark, fix_mode, latitude, longitude, altitude_m, "
                              "horizontal_error_m, vertical_error_m, hdop, vdop, fix_time, "
                              "fix_age_ms, utc, distance_m FROM frame_positions WHERE run_id = ? "
                              "ORDER BY position");
    positions.bind(1, id);
    while (positions.step()) {
        eval::FrameTag tag;
        tag.mark = markFromKey(positions.text(0));
        tag.fix.mode = fixModeFromKey(positions.text(1));
        // The fields are plain doubles, so a null coordinate has to become some number and becomes
        // 0. Latitude 0 is also a real value: readers must go by the mark, not by the coordinate,
        // to tell whether there is a position.
        tag.fix.latitude = positions.optionalReal(2).value_or(0);
        tag.fix.longitude = positions.optionalReal(3).value_or(0);
        tag.fix.altitude = positions.optionalReal(4);
        tag.fix.horizontalError = positions.optionalReal(5);
        tag.fix.verticalError = positions.optionalReal(6);
        tag.fix.hdop = positions.optionalReal(7);
        tag.fix.vdop = positions.optionalReal(8);
        tag.fix.time = positions.text(9);
        tag.fixAgeMs = positions.real(10);
        tag.utc = positions.text(11);
        tag.distanceMetres = positions.optionalReal(12);
        range.tags.push_back(std::move(tag));
    }
    SqliteStatement bands(connection,
                          "SELECT from_m, to_m, frames, good, per_percent, keyup_median_ms, "
                          "rtt_median_ms FROM distance_bands WHERE run_id = ? ORDER BY position");
    bands.bind(1, id);
    while (bands.step()) {
        eval::DistanceBand band;
        band.fromMetres = bands.real(0);
        band.toMetres = bands.real(1);
        band.frames = static_cast<std::uint64_t>(bands.integer(2));
        band.good = static_cast<std::uint64_t>(bands.integer(3));
        band.perPercent = bands.optionalReal(4);
        band.keyUpMedianMs = bands.optionalReal(5);
        band.roundTripMedianMs = bands.optionalReal(6);
        range.bands.push_back(band);
    }
}

// Stores the figures and steps only. The raw key-up summary, the calibration floor and the outcome
// belong to the run's row, from which loadProfile restores them.
void storeProfile(SqliteConnection& connection, std::int64_t id, const eval::ModemProfile& p) {
    SqliteStatement figure(connection,
                           "INSERT INTO profile_figures VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < p.figures.size(); ++k) {
        const eval::ProfileFigure& f = p.figures[k];
        figure.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        figure.bind(3, std::string_view(f.key)).bind(4, std::string_view(f.label));
        figure.bind(5, std::string_view(f.unit)).bind(6, f.value);
        // Only the value can be null, for a figure that was not obtained; loadProfile reads
        // uncertainty and floor as plain numbers.
        figure.bind(7, f.uncertainty).bind(8, f.floorMs).bind(9, std::string_view(f.note));
        figure.run();
    }
    SqliteStatement step(connection, "INSERT INTO profile_steps VALUES (?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < p.steps.size(); ++k) {
        step.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        step.bind(3, std::string_view(p.steps[k].what));
        step.bind(4, static_cast<std::int64_t>(p.steps[k].sent));
        step.bind(5, static_cast<std::int64_t>(p.steps[k].good));
        step.run();
    }
}

// Puts a profile together from its two tables and from `run`, whose report, calibration floor,
// outcome and reason must already be read. With no stored rows the result is a profile with empty
// lists, not an error.
eval::ModemProfile loadProfile(SqliteConnection& connection, std::int64_t id,
                               const RunRecord& run) {
    eval::ModemProfile profile;
    SqliteStatement figures(connection,
                            "SELECT key, label, unit, value, uncertainty, floor_ms, note FROM "
                            "profile_figures WHERE run_id = ? ORDER BY position");
    figures.bind(1, id);
    while (figures.step()) {
        // The braces fill the figure by member order, so the selected columns have to stay in the
        // order of the struct's members.
        profile.figures.push_back({figures.text(0), figures.text(1), figures.text(2),
                                   figures.optionalReal(3), figures.real(4), figures.real(5),
                                   figures.text(6)});
    }
    SqliteStatement steps(connection,
                          "SELECT what, sent, good FROM profile_steps WHERE run_id = ? ORDER BY "
                          "position");
    steps.bind(1, id);
    while (steps.step())
        profile.steps.push_back({steps.text(0), static_cast<int>(steps.integer(1)),
                                 static_cast<int>(steps.integer(2))});
    // The rest lives in the run's own row.
    profile.keyUpRawMs = run.report.keyUpMs;
    // Whether the floor is known is not stored as such; it follows from the run having a
    // calibration floor at all, even one of 0.
    profile.floorKnown = run.calibrationFloorMs.has_value();
    // Any outcome but completed hands its reason on. An interrupted run therefore gets both a
    // reason here and the flag below.
    if (run.outcome != outcome::kCompleted)
        profile.abortedBecause = run.reason;
    profile.interrupted = run.outcome == outcome::kInterrupted;
    return profile;
}

// Writes one row per point with a selection of its report's figures. The sweep's name, limits and
// step size are not written: loadSweep finds them in the run's options, so the caller must have
// put them there.
void storeSweep(SqliteConnection& connection, std::int64_t id, const SweepRecord& sweep) {
    SqliteStatement point(connection,
                          "INSERT INTO sweep_points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                          "?, ?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < sweep.points.size(); ++k) {
        const eval::SweepPoint& p = sweep.points[k];
        const eval::LinkTestReport& r = p.report;
        point.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        point.bind(3, static_cast<std::int64_t>(p.value));
        // A point without an outcome gets an empty key in place of one of the outcome keys.
        point.bind(4, r.outcome ? eval::outcomeKey(*r.outcome) : std::string_view());
        point.bind(5, std::string_view(r.reason)).bind(6, r.elapsedSeconds);
        point.bind(7, static_cast<std::int64_t>(r.sent))
            .bind(8, static_cast<std::int64_t>(r.counts.good))
            .bind(9, static_cast<std::int64_t>(r.counts.lost))
            .bind(10, static_cast<std::int64_t>(r.counts.corrupted));
        point.bind(11, r.perPercent).bind(12, r.linkBytesPerSecond);
        point.bind(13, p.ceilingBytesPerSecond);
        // Of the key-up summary only count, median, 95th percentile and maximum are kept. The
        // count doubles as the marker: null in column 14 means that there was no summary.
        if (r.keyUpMs) {
            point.bind(14, static_cast<std::int64_t>(r.keyUpMs->count));
            point.bind(15, r.keyUpMs->median).bind(16, r.keyUpMs->p95).bind(17, r.keyUpMs->max);
        } else {
            point.bindNull(14).bindNull(15).bindNull(16).bindNull(17);
        }
        // Only the median of the round trip is kept, so a null median stands for a missing
        // summary.
        point.bind(18, r.roundTripMs ? std::optional<double>(r.roundTripMs->median) : std::nullopt);
        point.run();
    }
}

// Finds the first option called `name` and reads its leading digits: "115200" gives 115200. A
// missing option, text that does not start with a digit and a number too large for 32 bits all
// give 0, because from_chars leaves `number` untouched when it fails.
std::uint32_t optionNumber(const RunRecord& run, std::string_view name) {
    for (const auto& [key, value] : run.options) {
        std::uint32_t number = 0;
        if (key == name) {
            std::from_chars(value.data(), value.data() + value.size(), number);
            return number;
        }
    }
    return 0;
}

// Rebuilds the sweep from the run's options and its stored points. Report fields without a column
// keep their defaults, so a loaded point holds less than the one that was measured.
SweepRecord loadSweep(SqliteConnection& connection, std::int64_t id, const RunRecord& run) {
    SweepRecord sweep;
    for (const auto& [key, value] : run.options) {
        if (key == "sweep")
            sweep.range.name = value;
    }
    sweep.range.from = optionNumber(run, "sweep_from");
    sweep.range.to = optionNumber(run, "sweep_to");
    sweep.range.step = optionNumber(run, "sweep_step");
    SqliteStatement points(connection,
                           "SELECT value, outcome, reason, elapsed_s, sent, good, lost, "
                           "corrupted, per_percent, link_bytes_per_s, ceiling_bytes_per_s, "
                           "keyup_count, keyup_median_ms, keyup_p95_ms, keyup_max_ms, "
                           "rtt_median_ms FROM sweep_points WHERE run_id = ? ORDER BY position");
    points.bind(1, id);
    while (points.step()) {
        eval::SweepPoint p;
        eval::LinkTestReport& r = p.report;
        p.value = static_cast<std::uint32_t>(points.integer(0));
        // The role has no column of its own, because all points share that of the run.
        r.role = run.report.role;
        r.outcome = linkOutcomeFromKey(points.text(1));
        // Derived from the outcome instead of being stored, so the two cannot disagree after
        // loading.
        r.finished = r.outcome == eval::LinkOutcome::Completed;
        r.reason = points.text(2);
        r.elapsedSeconds = points.real(3);
        r.sent = static_cast<std::uint64_t>(points.integer(4));
        r.counts.good = static_cast<std::uint64_t>(points.integer(5));
        r.counts.lost = static_cast<std::uint64_t>(points.integer(6));
        r.counts.corrupted = static_cast<std::uint64_t>(points.integer(7));
        r.perPercent = points.optionalReal(8);
        r.linkBytesPerSecond = points.optionalReal(9);
        p.ceilingBytesPerSecond = points.real(10);
        // Creates a summary only if one was stored; otherwise a missing measurement would look
        // like a delay of 0 ms. The last and minimum values are not available and keep their
        // defaults.
        if (!points.isNull(11)) {
            eval::Summary keyUp;
            keyUp.count = static_cast<std::size_t>(points.integer(11));
            keyUp.median = points.real(12);
            keyUp.p95 = points.real(13);
            keyUp.max = points.real(14);
            r.keyUpMs = keyUp;
        }
        // Only the median is meaningful in this summary; its count and other figures are defaults
        // and must not be read as measurements.
        if (const auto median = points.optionalReal(15)) {
            eval::Summary roundTrip;
            roundTrip.median = *median;
            r.roundTripMs = roundTrip;
        }
        sweep.points.push_back(std::move(p));
    }
    return sweep;
}

}  // namespace

// Goes by which parts are present, not by the kind. loadRunDetails looks at the kind for profiles
// and sweeps, so the kind must match the part for it to come back.
void storeRunDetails(SqliteConnection& connection, std::int64_t id, const RunRecord& run) {
    if (run.range)
        storeRange(connection, id, *run.range);
    if (run.profile)
        storeProfile(connection, id, *run.profile);
    if (run.sweep)
        storeSweep(connection, id, *run.sweep);
}

// A range is recognised by the part readRun made from the band width. A profile or sweep has no
// such mark in the row, so the kind decides, and such a run gets the part even if no rows were
// stored for it.
void loadRunDetails(SqliteConnection& connection, std::int64_t id, RunRecord& run) {
    if (run.range)
        loadRange(connection, id, *run.range);
    if (run.kind == kind::kProfile)
        run.profile = loadProfile(connection, id, run);
    if (run.kind == kind::kSweep)
        run.sweep = loadSweep(connection, id, run);
}

}  // namespace archive
