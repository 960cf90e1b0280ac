-- A run archive as schema version 3 made it: the tables exactly as released then, and one
-- sender's run of that time with an echo. Kept frozen: the migration test opens a file made from
-- this.
CREATE TABLE runs (
    id INTEGER PRIMARY KEY, kind TEXT NOT NULL, tool_version TEXT NOT NULL, host TEXT NOT NULL,
    port TEXT NOT NULL, device_name TEXT NOT NULL, usb_vendor_id TEXT NOT NULL,
    usb_product_id TEXT NOT NULL, usb_vendor TEXT NOT NULL, usb_product TEXT NOT NULL,
    usb_serial TEXT NOT NULL, rfc2217_url TEXT NOT NULL, line_settings TEXT NOT NULL,
    role TEXT NOT NULL, started_ms INTEGER NOT NULL, ended_ms INTEGER NOT NULL,
    utc_offset_min INTEGER NOT NULL, outcome TEXT NOT NULL, reason TEXT NOT NULL,
    finished INTEGER NOT NULL, elapsed_s REAL NOT NULL, sent INTEGER NOT NULL,
    transmitted INTEGER NOT NULL, cts_timeouts INTEGER NOT NULL, good INTEGER NOT NULL,
    corrupted INTEGER NOT NULL, lost INTEGER NOT NULL, duplicated INTEGER NOT NULL,
    out_of_order INTEGER NOT NULL, byte_errors INTEGER NOT NULL, payload_bytes INTEGER NOT NULL,
    good_payload_bytes INTEGER NOT NULL, end_frames INTEGER NOT NULL, per_percent REAL,
    byte_error_rate REAL, gross_bytes_per_s REAL NOT NULL, net_bytes_per_s REAL,
    rts_on_share REAL NOT NULL, keyup_count INTEGER, keyup_last_ms REAL, keyup_min_ms REAL,
    keyup_median_ms REAL, keyup_p95_ms REAL, keyup_max_ms REAL, rtt_count INTEGER,
    rtt_last_ms REAL, rtt_min_ms REAL, rtt_median_ms REAL, rtt_p95_ms REAL, rtt_max_ms REAL,
    note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE run_options (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, position INTEGER NOT NULL,
    name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE frames (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, position INTEGER NOT NULL,
    sequence INTEGER NOT NULL, status TEXT NOT NULL, at_ms REAL NOT NULL, keyup_ms REAL,
    round_trip_ms REAL, byte_errors INTEGER NOT NULL, PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
ALTER TABLE runs ADD COLUMN calibration_floor_ms REAL;
CREATE INDEX runs_by_start ON runs(started_ms);
ALTER TABLE runs RENAME COLUMN gross_bytes_per_s TO serial_line_bytes_per_s;
ALTER TABLE runs ADD COLUMN link_bytes_per_s REAL;
ALTER TABLE runs ADD COLUMN late INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN per_lower_bound INTEGER NOT NULL DEFAULT 0;
INSERT INTO runs VALUES (12, 'link_test', '0.1.0', 'werkstatt', '/dev/ttyUSB1', '/dev/ttyUSB1',
    '0403', '6015', 'FTDI', 'FT231X USB UART', 'DK0AB1CD', '', '9600 8N1', 'sender',
    1797586200000, 1797586230000, 60, 'completed', '', 1, 30.0, 20, 20, 0, 19, 0, 1, 0, 0, 0,
    1280, 1216, 3, 5.0, 0.0, 640.5, 405.25, 0.5, 20, 21.0, 19.5, 20.75, 23.0, 24.5, 19, 250.0,
    240.0, 251.0, 262.0, 270.0, 'Freitag, Antenne B', 0.75, 410.0, 1, 0);
INSERT INTO run_options VALUES (12, 0, 'role', 'sender'), (12, 1, 'echo', 'yes');
INSERT INTO frames VALUES (12, 0, 0, 'good', 10.0, 20.5, 250.0, 0),
    (12, 1, 1, 'echo_missing', 1510.0, 21.0, NULL, 0);
PRAGMA user_version = 3;
