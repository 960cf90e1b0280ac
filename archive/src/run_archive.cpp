/*
 * Keeps test runs in an SQLite database: one `runs` row per run, with further rows for its
 * options, frames and details. The constructor opens the file, checks its schema version and, for
 * writing, migrates it; the other methods then share connection_, whose absence stands for an
 * archive with nothing in it. store writes a whole run in one transaction. load reads the row
 * first and the other tables after it, because the details depend on what the row and options say.
 * bindRun and readRun walk the same column list and must keep the same order.
 */
#include "archive/run_archive.h"

#include <array>

#include "archive_schema.h"
#include "run_detail_tables.h"
#include "run_keys.h"
#include "sqlite_connection.h"

namespace archive {
namespace {

// The columns of `runs` a run is written to and read from, in the order of the statements below.
constexpr std::string_view kRunColumns =
    "kind, tool_version, host, port, device_name, usb_vendor_id, usb_product_id, usb_vendor, "
    "usb_product, usb_serial, rfc2217_url, line_settings, role, started_ms, ended_ms, "
    "utc_offset_min, outcome, reason, finished, elapsed_s, sent, transmitted, cts_timeouts, good, "
    "corrupted, lost, duplicated, out_of_order, byte_errors, payload_bytes, good_payload_bytes, "
    "end_frames, per_percent, byte_error_rate, serial_line_bytes_per_s, net_bytes_per_s, "
    "rts_on_share, "
    "keyup_count, keyup_last_ms, keyup_min_ms, keyup_median_ms, keyup_p95_ms, keyup_max_ms, "
    "rtt_count, rtt_last_ms, rtt_min_ms, rtt_median_ms, rtt_p95_ms, rtt_max_ms, "
    "calibration_floor_ms, link_bytes_per_s, late, per_lower_bound, note, base_latitude, "
    "base_longitude, band_width_m";
// Must equal the number of names in kRunColumns, because store makes this many placeholders and
// SQLite rejects an insert with more or fewer values than columns. Adding a column means changing
// the list, this number, bindRun and readRun together.
constexpr int kRunColumnCount = 57;

// Drops anything finer than a millisecond, so a time that was stored and loaded can differ from
// the original by less than one millisecond.
std::int64_t unixMilliseconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

WallTime fromUnixMilliseconds(std::int64_t milliseconds) {
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(milliseconds)));
}

// SQLite integers are signed 64-bit, so the unsigned counters go in through this cast and readRun
// casts them back.
std::int64_t count(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// Binds the run's columns from `index` on; returns the next free index.
int bindSummary(SqliteStatement& s, int i, const std::optional<eval::Summary>& summary) {
    // An absent summary still takes up its six places, or the values after it would land in the
    // wrong columns. For the key-up summary i is 38: nulls go to 38 through 43 and the result is
    // 44, where the round-trip summary starts.
    if (!summary) {
        for (int k = 0; k < 6; ++k)
            s.bindNull(i++);
        return i;
    }
    // A present summary has a non-null count even when it is 0, which is how readSummary tells it
    // from an absent one.
    s.bind(i++, static_cast<std::int64_t>(summary->count));
    for (double value : {summary->last, summary->min, summary->median, summary->p95, summary->max})
        s.bind(i++, value);
    return i;
}

// One running index goes through kRunColumns from parameter 1 to 57. Values are matched to columns
// by position alone, so swapping two lines here would store both under the wrong names without any
// error.
void bindRun(SqliteStatement& s, const RunRecord& run) {
    const eval::LinkTestReport& r = run.report;
    const eval::FrameCounts& c = r.counts;
    int i = 1;
    for (const std::string* text :
         {&run.kind, &run.toolVersion, &run.host, &run.port.name, &run.port.deviceName,
          &run.port.usbVendorId, &run.port.usbProductId, &run.port.usbVendor, &run.port.usbProduct,
          &run.port.usbSerial, &run.port.rfc2217Url, &run.lineSettings})
        s.bind(i++, std::string_view(*text));
    s.bind(i++, eval::roleKey(r.role));
    s.bind(i++, unixMilliseconds(run.startedAt));
    s.bind(i++, unixMilliseconds(run.endedAt));
    s.bind(i++, static_cast<std::int64_t>(run.utcOffsetMinutes));
    s.bind(i++, std::string_view(run.outcome));
    s.bind(i++, std::string_view(run.reason));
    // Flags are kept as 1 or 0, and readRun takes anything but 0 as true.
    s.bind(i++, static_cast<std::int64_t>(r.finished ? 1 : 0));
    s.bind(i++, r.elapsedSeconds);
    for (std::uint64_t value :
         {r.sent, r.transmitted, r.ctsTimeouts, c.good, c.corrupted, c.lost, c.duplicated,
          c.outOfOrder, c.byteErrors, c.payloadBytes, c.goodPayloadBytes, c.endFrames})
        s.bind(i++, count(value));
    s.bind(i++, r.perPercent);
    s.bind(i++, r.byteErrorRate);
    s.bind(i++, r.serialLineBytesPerSecond);
    s.bind(i++, r.netBytesPerSecond);
    s.bind(i++, r.rtsOnShare);
    i = bindSummary(s, i, r.keyUpMs);
    i = bindSummary(s, i, r.roundTripMs);
    s.bind(i++, run.calibrationFloorMs);
    s.bind(i++, r.linkBytesPerSecond);
    s.bind(i++, count(r.late));
    s.bind(i++, static_cast<std::int64_t>(r.perLowerBound ? 1 : 0));
    s.bind(i++, std::string_view(run.note));
    // A range test's base point and band width; all null for a run without a position source.
    const std::optional<eval::GeoPoint> base = run.range ? run.range->base : std::nullopt;
    // A range test may have no base point: the coordinates are then null while the band width is
    // still written. The band width alone therefore marks the row as a range test when it is read.
    s.bind(i++, base ? std::optional<double>(base->latitude) : std::nullopt);
    s.bind(i++, base ? std::optional<double>(base->longitude) : std::nullopt);
    s.bind(i++, run.range ? std::optional<double>(run.range->bandMetres) : std::nullopt);
}

// Moves the caller's index past six columns whether or not there is a summary, so that the next
// read lines up.
std::optional<eval::Summary> readSummary(const SqliteStatement& s, int& i) {
    if (s.isNull(i)) {
        i += 6;
        return std::nullopt;
    }
    eval::Summary summary;
    summary.count = static_cast<std::size_t>(s.integer(i++));
    for (double* value : {&summary.last, &summary.min, &summary.median, &summary.p95, &summary.max})
        *value = s.real(i++);
    return summary;
}

// Reads the columns of kRunColumns, which follow the id in column 0.
RunRecord readRun(const SqliteStatement& s) {
    RunRecord run;
    run.id = s.integer(0);
    // Result columns count from 0 and parameters from 1, but the id fills column 0, so column i
    // here holds what parameter i got in bindRun. started_ms, for example, is 14 in both.
    int i = 1;
    for (std::string* text :
         {&run.kind, &run.toolVersion, &run.host, &run.port.name, &run.port.deviceName,
          &run.port.usbVendorId, &run.port.usbProductId, &run.port.usbVendor, &run.port.usbProduct,
          &run.port.usbSerial, &run.port.rfc2217Url, &run.lineSettings})
        *text = s.text(i++);
    eval::LinkTestReport& r = run.report;
    eval::FrameCounts& c = r.counts;
    r.role = roleFromKey(s.text(i++));
    run.startedAt = fromUnixMilliseconds(s.integer(i++));
    run.endedAt = fromUnixMilliseconds(s.integer(i++));
    run.utcOffsetMinutes = static_cast<int>(s.integer(i++));
    run.outcome = s.text(i++);
    run.reason = s.text(i++);
    r.finished = s.integer(i++) != 0;
    r.elapsedSeconds = s.real(i++);
    for (std::uint64_t* value :
         {&r.sent, &r.transmitted, &r.ctsTimeouts, &c.good, &c.corrupted, &c.lost, &c.duplicated,
          &c.outOfOrder, &c.byteErrors, &c.payloadBytes, &c.goodPayloadBytes, &c.endFrames})
        *value = static_cast<std::uint64_t>(s.integer(i++));
    // Read as optional, so that a figure that was not known comes back as nothing and not as a
    // measured 0.
    r.perPercent = s.optionalReal(i++);
    r.byteErrorRate = s.optionalReal(i++);
    r.serialLineBytesPerSecond = s.real(i++);
    r.netBytesPerSecond = s.optionalReal(i++);
    r.rtsOnShare = s.real(i++);
    r.keyUpMs = readSummary(s, i);
    r.roundTripMs = readSummary(s, i);
    run.calibrationFloorMs = s.optionalReal(i++);
    r.linkBytesPerSecond = s.optionalReal(i++);
    r.late = static_cast<std::uint64_t>(s.integer(i++));
    r.perLowerBound = s.integer(i++) != 0;
    run.note = s.text(i++);
    const std::optional<double> latitude = s.optionalReal(i++);
    const std::optional<double> longitude = s.optionalReal(i++);
    // A non-null band width creates the range part; the base is set only when both coordinates are
    // there. The tags and bands stay empty until loadRunDetails fills them.
    if (const std::optional<double> band = s.optionalReal(i++)) {
        run.range.emplace();
        run.range->bandMetres = *band;
        if (latitude && longitude)
            run.range->base = eval::GeoPoint{*latitude, *longitude};
    }
    return run;
}

// Gives "?, ?, ?" for 3. The first mark is written before the loop, so a count below 1 would still
// give one.
std::string placeholders(int count) {
    std::string text = "?";
    for (int k = 1; k < count; ++k)
        text += ", ?";
    return text;
}

}  // namespace

RunArchive::RunArchive(const std::filesystem::path& file, Access access,
                       std::chrono::milliseconds busyTimeout)
    : file_(file) {
    // Taking an error code keeps the file checks from throwing. If a reader cannot even find out
    // whether the file exists, it is treated as missing.
    std::error_code error;
    if (access == Access::ReadOnly && !std::filesystem::exists(file, error))
        return;  // nothing stored yet: an empty archive
    if (access == Access::ReadWrite && file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);  // opening says why not
    const auto mode = access == Access::ReadWrite ? SqliteConnection::Access::ReadWrite
                                                  : SqliteConnection::Access::ReadOnly;
    connection_ = std::make_unique<SqliteConnection>(file, mode, busyTimeout);
    // The version first, before anything could write: a newer file is left exactly as it is,
    // and a file that is no database at all fails here.
    const int version = schemaVersionOf(*connection_);
    refuseNewerSchema(*connection_, version);
    // A reader stops here because the steps below change the file: the journal mode is recorded in
    // it, and migration rewrites its schema.
    if (access == Access::ReadOnly) {
        if (version == 0)
            connection_.reset();  // made but never written to: no runs yet
        return;
    }
    useWriteAheadLog();
    connection_->exec("PRAGMA foreign_keys = ON");
    // Asks the file again instead of using `version`, since another process could have migrated it
    // in the meantime.
    if (schemaVersionOf(*connection_) != kSchemaVersion)
        migrateToCurrent(*connection_);
}

// SQLite does not report a refused switch as an error; it answers with the journal mode in force.
// The answer must therefore be read and compared, and no answer at all counts as a refusal too.
void RunArchive::useWriteAheadLog() {
    std::string mode;
    {
        SqliteStatement journal(*connection_, "PRAGMA journal_mode = WAL");
        if (journal.step())
            mode = journal.text(0);
    }  // finished before anything else runs on the connection
    if (mode != "wal") {
        throw ArchiveError(ArchiveFault::Io, file_,
                           "the run archive '" + file_.string() +
                               "' cannot keep a write-ahead log (journal mode " + mode + ")");
    }
}

ArchiveError RunArchive::noSuchRun(std::int64_t id) const {
    return ArchiveError(ArchiveFault::NoSuchRun, file_,
                        "there is no run " + std::to_string(id) + " in '" + file_.string() + "'");
}

// Defined here, where SqliteConnection is a complete type, because destroying the pointer that
// owns the connection needs that.
RunArchive::~RunArchive() = default;
RunArchive::RunArchive(RunArchive&&) noexcept = default;
RunArchive& RunArchive::operator=(RunArchive&&) noexcept = default;

// Adds `run` as a new row and returns the id it was given; run.id is not used. The commit is the
// last step, so an exception on the way leaves nothing committed, neither the row nor a part of
// its frames.
std::int64_t RunArchive::store(const RunRecord& run) {
    WriteTransaction transaction(*connection_);
    SqliteStatement insertRun(*connection_, "INSERT INTO runs (" + std::string(kRunColumns) +
                                                ") VALUES (" + placeholders(kRunColumnCount) + ")");
    bindRun(insertRun, run);
    insertRun.run();
    // Has to be read before the inserts below, as each successful insert into an ordinary table
    // changes SQLite's last row id.
    const std::int64_t id = connection_->lastInsertId();
    SqliteStatement insertOption(*connection_, "INSERT INTO run_options VALUES (?, ?, ?, ?)");
    // The index k is stored as the position, and load sorts by it, so options come back in their
    // original order. Frames are handled the same way.
    for (std::size_t k = 0; k < run.options.size(); ++k) {
        insertOption.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        insertOption.bind(3, std::string_view(run.options[k].first));
        insertOption.bind(4, std::string_view(run.options[k].second));
        insertOption.run();
    }
    SqliteStatement insertFrame(*connection_, "INSERT INTO frames VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < run.frames.size(); ++k) {
        const eval::FrameRecord& frame = run.frames[k];
        insertFrame.bind(1, id).bind(2, static_cast<std::int64_t>(k));
        insertFrame.bind(3, static_cast<std::int64_t>(frame.sequence));
        insertFrame.bind(4, eval::statusKey(frame.status));
        insertFrame.bind(5, frame.atMs).bind(6, frame.keyUpMs).bind(7, frame.roundTripMs);
        insertFrame.bind(8, static_cast<std::int64_t>(frame.byteErrors));
        insertFrame.run();
    }
    // Comes after the row because the detail rows refer to its id, and before the commit so that
    // they belong to the same transaction.
    storeRunDetails(*connection_, id, run);
    transaction.commit();
    return id;
}

// Returns the matching runs, newest start first and the higher id first on a tie. Only the row is
// read, so options, frames and the detail lists are left empty; load gets those. The filter is a
// plain substring, so % and _ have no special meaning. A run started at 23:30 UTC with an offset
// of 60 minutes is found under the next day, at 00:30.
std::vector<RunRecord> RunArchive::list(std::string_view filter) {
    std::vector<RunRecord> runs;
    if (!connection_)
        return runs;
    // The local start date as the list shows it, so that "2026-12-18" finds that day's runs.
    SqliteStatement query(
        *connection_,
        "SELECT id, " + std::string(kRunColumns) +
            " FROM runs WHERE ?1 = '' OR instr(lower(kind || ' ' || port || ' ' || device_name || "
            "' ' || host || "
            "' ' || role || ' ' || outcome || ' ' || note || ' ' || usb_product || ' ' || "
            "usb_serial || ' ' || strftime('%Y-%m-%d %H:%M', started_ms / 1000 + utc_offset_min "
            "* 60, 'unixepoch')), lower(?1)) > 0 ORDER BY started_ms DESC, id DESC");
    query.bind(1, filter);
    while (query.step())
        runs.push_back(readRun(query));
    return runs;
}

// Reads one run in full, or throws if there is none with this id.
RunRecord RunArchive::load(std::int64_t id) {
    if (!connection_)
        throw noSuchRun(id);
    SqliteStatement query(*connection_,
                          "SELECT id, " + std::string(kRunColumns) + " FROM runs WHERE id = ?");
    query.bind(1, id);
    if (!query.step())
        throw noSuchRun(id);
    RunRecord run = readRun(query);
    // Options must be in place before loadRunDetails, which takes a sweep's name and limits from
    // them.
    SqliteStatement options(*connection_,
                            "SELECT name, value FROM run_options WHERE run_id = ? ORDER BY "
                            "position");
    options.bind(1, id);
    while (options.step())
        run.options.emplace_back(options.text(0), options.text(1));
    SqliteStatement frames(*connection_,
                           "SELECT sequence, status, at_ms, keyup_ms, round_trip_ms, byte_errors "
                           "FROM frames WHERE run_id = ? ORDER BY position");
    frames.bind(1, id);
    while (frames.step()) {
        eval::FrameRecord frame;
        frame.sequence = static_cast<std::uint32_t>(frames.integer(0));
        frame.status = statusFromKey(frames.text(1));
        frame.atMs = frames.real(2);
        frame.keyUpMs = frames.optionalReal(3);
        frame.roundTripMs = frames.optionalReal(4);
        frame.byteErrors = static_cast<std::uint32_t>(frames.integer(5));
        run.frames.push_back(frame);
    }
    loadRunDetails(*connection_, id, run);
    return run;
}

void RunArchive::setNote(std::int64_t id, std::string_view note) {
    if (!connection_)
        throw noSuchRun(id);
    WriteTransaction transaction(*connection_);
    SqliteStatement update(*connection_, "UPDATE runs SET note = ? WHERE id = ?");
    update.bind(1, note).bind(2, id);
    update.run();
    // SQLite counts a row matched by the update even if the note stays the same, so 0 means that
    // the id does not exist. The exception leaves before the commit.
    if (connection_->changes() == 0)
        throw noSuchRun(id);
    transaction.commit();
}

// Deletes the `runs` row only; what becomes of the rows that refer to it is up to the schema's
// foreign keys, which the constructor switched on.
void RunArchive::remove(std::int64_t id) {
    if (!connection_)
        throw noSuchRun(id);
    WriteTransaction transaction(*connection_);
    SqliteStatement erase(*connection_, "DELETE FROM runs WHERE id = ?");
    erase.bind(1, id);
    erase.run();
    // The count covers rows deleted directly by the statement, not those removed through foreign
    // keys, so it is 0 exactly when no run had this id.
    if (connection_->changes() == 0)
        throw noSuchRun(id);
    transaction.commit();
}

}  // namespace archive
