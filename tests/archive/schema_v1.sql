-- A run archive as the first schema version made it: the tables exactly as released then,
-- and one run of that time. Kept frozen: the migration test opens a file made from this.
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
INSERT INTO runs VALUES (7, 'link_test', '0.1.0', 'werkstatt', '/dev/ttyUSB0', '/dev/ttyUSB0',
    '0403', '6001', 'FTDI', 'FT232R USB UART', 'A50285BI', '', '9600 8N1', 'receiver',
    1797240600000, 1797240660000, 60, 'completed', '', 1, 60.0, 100, 0, 0, 97, 1, 2, 0, 0, 3,
    6464, 6208, 3, 3.0, 0.000464, 0.0, 103.5, 0.0, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL, NULL, NULL, 'Montag, Antenne A');
INSERT INTO run_options VALUES (7, 0, 'role', 'receiver'), (7, 1, 'timeout_ms', '10000');
INSERT INTO frames VALUES (7, 0, 0, 'good', 12.5, NULL, NULL, 0),
    (7, 1, 1, 'corrupted', 80.25, NULL, NULL, 3), (7, 2, 4, 'good', 301.0, NULL, NULL, 0);
PRAGMA user_version = 1;
