#include "archive_schema.h"

#include <array>
#include <string>

namespace archive {
namespace {

// Each step takes the schema from its index to the next version. A step, once released, never
// changes: a database made by any release must be carried forward by exactly these statements.
constexpr std::array<std::string_view, kSchemaVersion> kMigrations = {
    // 0 -> 1: the runs, their options and their frames.
    R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    tool_version TEXT NOT NULL,
    host TEXT NOT NULL,
    port TEXT NOT NULL,
    device_name TEXT NOT NULL,
    usb_vendor_id TEXT NOT NULL,
    usb_product_id TEXT NOT NULL,
    usb_vendor TEXT NOT NULL,
    usb_product TEXT NOT NULL,
    usb_serial TEXT NOT NULL,
    rfc2217_url TEXT NOT NULL,
    line_settings TEXT NOT NULL,
    role TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER NOT NULL,
    utc_offset_min INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    reason TEXT NOT NULL,
    finished INTEGER NOT NULL,
    elapsed_s REAL NOT NULL,
    sent INTEGER NOT NULL,
    transmitted INTEGER NOT NULL,
    cts_timeouts INTEGER NOT NULL,
    good INTEGER NOT NULL,
    corrupted INTEGER NOT NULL,
    lost INTEGER NOT NULL,
    duplicated INTEGER NOT NULL,
    out_of_order INTEGER NOT NULL,
    byte_errors INTEGER NOT NULL,
    payload_bytes INTEGER NOT NULL,
    good_payload_bytes INTEGER NOT NULL,
    end_frames INTEGER NOT NULL,
    per_percent REAL,
    byte_error_rate REAL,
    gross_bytes_per_s REAL NOT NULL,
    net_bytes_per_s REAL,
    rts_on_share REAL NOT NULL,
    keyup_count INTEGER,
    keyup_last_ms REAL,
    keyup_min_ms REAL,
    keyup_median_ms REAL,
    keyup_p95_ms REAL,
    keyup_max_ms REAL,
    rtt_count INTEGER,
    rtt_last_ms REAL,
    rtt_min_ms REAL,
    rtt_median_ms REAL,
    rtt_p95_ms REAL,
    rtt_max_ms REAL,
    note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE run_options (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE frames (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    sequence INTEGER NOT NULL,
    status TEXT NOT NULL,
    at_ms REAL NOT NULL,
    keyup_ms REAL,
    round_trip_ms REAL,
    byte_errors INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
)sql",
    // 1 -> 2: the calibration floor a run's figures were corrected by (none before), and the
    // list's order by start time without a scan of every run.
    R"sql(
ALTER TABLE runs ADD COLUMN calibration_floor_ms REAL;
CREATE INDEX runs_by_start ON runs(started_ms);
)sql",
    // 2 -> 3: the rate on the sender's own serial line under its honest name (it was called
    // gross throughput); the link's throughput where it is known, echo answers that came after
    // the echo timeout, and whether the PER is only a lower bound (no end-of-test frame).
    R"sql(
ALTER TABLE runs RENAME COLUMN gross_bytes_per_s TO serial_line_bytes_per_s;
ALTER TABLE runs ADD COLUMN link_bytes_per_s REAL;
ALTER TABLE runs ADD COLUMN late INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN per_lower_bound INTEGER NOT NULL DEFAULT 0;
)sql",
    // 3 -> 4: range tests (the base point and band width with the run, a position per frame,
    // the figures per distance band), and the modem profile's and the sweep's own results.
    R"sql(
ALTER TABLE runs ADD COLUMN base_latitude REAL;
ALTER TABLE runs ADD COLUMN base_longitude REAL;
ALTER TABLE runs ADD COLUMN band_width_m REAL;
CREATE TABLE frame_positions (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    mark TEXT NOT NULL,
    fix_mode TEXT NOT NULL,
    latitude REAL,
    longitude REAL,
    altitude_m REAL,
    horizontal_error_m REAL,
    vertical_error_m REAL,
    hdop REAL,
    vdop REAL,
    fix_time TEXT NOT NULL,
    fix_age_ms REAL NOT NULL,
    utc TEXT NOT NULL,
    distance_m REAL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE distance_bands (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    from_m REAL NOT NULL,
    to_m REAL NOT NULL,
    frames INTEGER NOT NULL,
    good INTEGER NOT NULL,
    per_percent REAL,
    keyup_median_ms REAL,
    rtt_median_ms REAL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE profile_figures (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    key TEXT NOT NULL,
    label TEXT NOT NULL,
    unit TEXT NOT NULL,
    value REAL,
    uncertainty REAL NOT NULL,
    floor_ms REAL NOT NULL,
    note TEXT NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE profile_steps (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    what TEXT NOT NULL,
    sent INTEGER NOT NULL,
    good INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE sweep_points (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    value INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    reason TEXT NOT NULL,
    elapsed_s REAL NOT NULL,
    sent INTEGER NOT NULL,
    good INTEGER NOT NULL,
    lost INTEGER NOT NULL,
    corrupted INTEGER NOT NULL,
    per_percent REAL,
    link_bytes_per_s REAL,
    ceiling_bytes_per_s REAL NOT NULL,
    keyup_count INTEGER,
    keyup_median_ms REAL,
    keyup_p95_ms REAL,
    keyup_max_ms REAL,
    rtt_median_ms REAL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
)sql",
};

}  // namespace

int schemaVersionOf(SqliteConnection& connection) {
    SqliteStatement query(connection, "PRAGMA user_version");
    return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

void refuseNewerSchema(SqliteConnection& connection, int version) {
    if (version <= kSchemaVersion)
        return;
    throw ArchiveError(ArchiveFault::NewerSchema, connection.file(),
                       "the run archive '" + connection.file().string() +
                           "' was made by a newer kl550r (schema version " +
                           std::to_string(version) + ", this one knows up to " +
                           std::to_string(kSchemaVersion) + "); it is left as it is");
}

void migrateToCurrent(SqliteConnection& connection) {
    WriteTransaction transaction(connection);
    // Read again under the write lock: another program may have migrated it meanwhile.
    const int version = schemaVersionOf(connection);
    refuseNewerSchema(connection, version);
    if (version == kSchemaVersion)
        return;
    for (int step = version; step < kSchemaVersion; ++step)
        connection.exec(kMigrations[static_cast<std::size_t>(step)]);
    connection.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

}  // namespace archive
