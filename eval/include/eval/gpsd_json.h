// Reads gpsd's JSON protocol as a watcher gets it (one JSON object per line after
// ?WATCH={"enable":true,"json":true}): TPV reports become fixes (mode, time, lat, lon, altitude,
// eph, epv); VERSION, DEVICES, WATCH, SKY and the rest are passed over. A line that is not a
// JSON object, or longer than kMaxLine, is counted and skipped. Memory stays bounded by one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "eval/position_fix.h"

namespace eval {

enum class GpsdLine : std::uint8_t { Tpv, Other, Malformed };

/// Reads one line; fills `fix` (receivedAt included) for a TPV report.
GpsdLine parseGpsdLine(std::string_view line, TimePoint receivedAt, PositionFix& fix);

/// The command that asks gpsd for reports in JSON.
inline constexpr std::string_view kGpsdWatch = "?WATCH={\"enable\":true,\"json\":true};\n";

class GpsdStream {
  public:
    using Handler = std::function<void(const PositionFix&)>;
    /// gpsd's SKY reports with many satellites run to a few kilobytes.
    static constexpr std::size_t kMaxLine = 16384;

    explicit GpsdStream(Handler handler) : handler_(std::move(handler)) {}
    void feed(std::span<const std::uint8_t> bytes, TimePoint receivedAt);
    std::uint64_t badLines() const { return bad_; }
    std::uint64_t reports() const { return tpv_; }

  private:
    Handler handler_;
    std::string line_;
    bool overlong_ = false;
    std::uint64_t bad_ = 0;
    std::uint64_t tpv_ = 0;
};

}  // namespace eval
