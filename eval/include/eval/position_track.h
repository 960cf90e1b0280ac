// Frames tagged with where they were sent or received: the position current at that moment and
// how far it can be trusted, the distance from the base, figures per distance band, and the
// track as GPX 1.1 and GeoJSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/field_options.h"
#include "eval/link_test_engine.h"
#include "eval/position_fix.h"

namespace eval {

enum class PositionMark : std::uint8_t {
    Current,   // a fix younger than PositionTracker::kFreshFor
    Stale,     // the last fix is older than that: its position is kept, marked
    NoFix,     // the source says it has no fix
    NoSource,  // no source, or it has gone away
};

/// "current", "stale", "no_fix", "no_source".
std::string_view positionMarkKey(PositionMark mark);

struct FrameTag {
    PositionMark mark = PositionMark::NoSource;
    PositionFix fix;                       // the last fix, for Current and Stale
    double fixAgeMs = 0;                   // how old that fix was at the frame
    std::string utc;                       // the frame's wall-clock time, ISO 8601
    std::optional<double> distanceMetres;  // from the base, for Current and Stale
};

/// Keeps the latest fix of a source and tags frames with it.
class PositionTracker {
  public:
    static constexpr Milliseconds kFreshFor{2000};

    /// `base`: the base point; without one, the first fix with a position becomes the base.
    explicit PositionTracker(std::optional<GeoPoint> base) : base_(base) {}

    void fix(const PositionFix& fix);
    /// The source has gone away: frames from now on have no position.
    void sourceLost() { lost_ = true; }
    /// Whether the source went away and no fix has come since.
    bool sourceGone() const { return lost_; }
    FrameTag tagAt(TimePoint now, std::string utc) const;
    const std::optional<GeoPoint>& base() const { return base_; }

  private:
    std::optional<GeoPoint> base_;
    std::optional<PositionFix> last_;
    bool lost_ = false;
};

/// "2026-12-18T06:00:01.123Z": a wall-clock time as GPX and GeoJSON readers expect it.
std::string utcIso(std::chrono::system_clock::time_point time);

/// Great-circle distance in metres (haversine, mean earth radius).
double haversineMetres(GeoPoint from, GeoPoint to);

struct DistanceBand {
    double fromMetres = 0;
    double toMetres = 0;
    std::uint64_t frames = 0;  // frames that count for the rate (lost ones included)
    std::uint64_t good = 0;
    std::optional<double> perPercent;
    std::optional<double> keyUpMedianMs;
    std::optional<double> roundTripMedianMs;
};

/// Figures per band of `widthMetres` for the frames with a distance. A receiver's or echo's lost
/// frames (gaps in the numbers) count in the band of the frame that ends the gap; a one-way
/// sender knows no rate. `tags` holds one tag per record, in the same order.
std::vector<DistanceBand> distanceBands(const std::vector<FrameRecord>& records,
                                        const std::vector<FrameTag>& tags,
                                        const LinkTestSettings& settings, double widthMetres);

/// The bands as a text table (German column heads, like the window's).
std::string distanceBandsText(const std::vector<DistanceBand>& bands);

/// GPX 1.1: one track point per frame with a position (current or stale), with the frame's
/// sequence, status, key-up, round trip, mark and distance as extensions; the base as a waypoint.
std::string trackGpx(const std::vector<FrameRecord>& records, const std::vector<FrameTag>& tags,
                     const std::optional<GeoPoint>& base);

/// GeoJSON: a FeatureCollection with one Point feature per frame (geometry null without a
/// position), the base as a feature, and the bands as a foreign member "distance_bands".
std::string trackGeoJson(const std::vector<FrameRecord>& records, const std::vector<FrameTag>& tags,
                         const std::optional<GeoPoint>& base,
                         const std::vector<DistanceBand>& bands);

/// The namespace of the GPX extensions.
inline constexpr std::string_view kGpxExtensionNamespace = "urn:kl550r:linktest:track:1";

}  // namespace eval
