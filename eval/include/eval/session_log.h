// The session log: a plain-text file with one line per byte sent or received and per line
// change, each with its wall-clock time to the millisecond. Lines are written as the events are
// handed in and flushed to the system with every batch, so a crash loses at most the batch the
// program was handling.
#pragma once

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "comm/trace.h"
#include "eval/clock_anchor.h"

namespace eval {

class SessionLog {
  public:
    /// Opens `path` for appending; throws std::runtime_error with the system's reason. A path,
    /// not a string, so that on Windows any name the user chose opens (not only those of the
    /// system's code page).
    SessionLog(const std::filesystem::path& path, const ClockAnchor& anchor);
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    /// Writes one line per event and flushes; throws std::runtime_error when the disk refuses.
    void write(std::span<const comm::TraceEvent> events);
    const std::string& path() const { return path_; }

    /// "2026-12-15T08:03:04.123+01:00  gesendet 0x41 'A'"
    static std::string line(const comm::TraceEvent& event, const ClockAnchor& anchor);

  private:
    std::string path_;
    ClockAnchor anchor_;
    std::ofstream file_;
};

}  // namespace eval
