/*
 * Ties the frames of a link test to positions and turns them into distance statistics and map
 * files. PositionTracker keeps the latest fix and the base point, and tagAt freezes both into a
 * FrameTag for one frame. distanceBands, trackGpx and trackGeoJson then walk records and tags side
 * by side: the tag at an index belongs to the record at the same index, and the shorter list ends
 * the walk. A frame without a usable position keeps its tag, so the pairing holds.
 */
#include "eval/position_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

#include "eval/summary_statistics.h"

namespace eval {
namespace {

constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kPi = 3.14159265358979323846;

std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string jsonOptional(const std::optional<double>& value, int decimals) {
    return value ? fixed(*value, decimals) : "null";
}

// Makes one pass over the input, so the ampersand of an entity just added is not escaped again.
// Apostrophes stay, which suits element text and double-quoted attributes.
std::string xmlEscape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Tells whether tag.fix holds a real position. For the other marks tagAt leaves it at its
// defaults, so the exports must ask here before they use it.
bool placed(const FrameTag& tag) {
    return tag.mark == PositionMark::Current || tag.mark == PositionMark::Stale;
}

std::optional<double> median(const std::vector<double>& samples) {
    SummaryStatistics statistics;
    for (double s : samples)
        statistics.add(s);
    const auto summary = statistics.summary();
    // Without a summary the median is empty rather than 0, which would read as a measured time.
    return summary ? std::optional(summary->median) : std::nullopt;
}

}  // namespace

std::string_view positionMarkKey(PositionMark mark) {
    // The mark's value is the index, so the keys must stand in the enum's order, and a new mark
    // needs its key here. Both map files contain these texts.
    static constexpr std::string_view kKeys[] = {"current", "stale", "no_fix", "no_source"};
    return kKeys[static_cast<int>(mark)];
}

void PositionTracker::fix(const PositionFix& fix) {
    last_ = fix;
    lost_ = false;
    // Without a given base the first real fix becomes the base, so distances then start at 0 m
    // there. Later fixes do not move it.
    if (!base_ && fix.mode != FixMode::None)
        base_ = GeoPoint{fix.latitude, fix.longitude};
}

FrameTag PositionTracker::tagAt(TimePoint now, std::string utc) const {
    FrameTag tag;
    tag.utc = std::move(utc);
    // With the source lost the tag carries just the time, even if an earlier fix is known; the
    // next call of fix ends this state.
    if (lost_)
        return tag;
    if (!last_) {
        tag.mark = PositionMark::NoFix;  // the source has not told a position yet
        return tag;
    }
    // Set before the mode is checked, so a report without a position still tells how old it is.
    tag.fixAgeMs = millisecondsBetween(last_->receivedAt, now);
    if (last_->mode == FixMode::None) {
        tag.mark = PositionMark::NoFix;
        return tag;
    }
    tag.fix = *last_;
    // A fix exactly kFreshFor old is still current. A stale one keeps its position and distance,
    // and its mark tells the reader to doubt them.
    tag.mark = now - last_->receivedAt > kFreshFor ? PositionMark::Stale : PositionMark::Current;
    if (base_)
        tag.distanceMetres = haversineMetres(*base_, {last_->latitude, last_->longitude});
    return tag;
}

// Formats UTC with milliseconds: 1.234 s after the epoch gives 1970-01-01T00:00:01.234Z. The
// calendar part comes from whole seconds, the fraction from the same time point.
std::string utcIso(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    // Windows takes the result first and the time second, the reverse of gmtime_r. Both fill the
    // caller's struct instead of a shared static one.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Great-circle distance on a sphere, for coordinates in degrees. One degree of latitude gives
// about 111195 m. The squared sines make a step over the 180th meridian come out short, so 179 to
// -179 counts as 2 degrees.
double haversineMetres(GeoPoint from, GeoPoint to) {
    const double radians = kPi / 180.0;
    const double dLat = (to.latitude - from.latitude) * radians;
    const double dLon = (to.longitude - from.longitude) * radians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(from.latitude * radians) * std::cos(to.latitude * radians) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would return NaN.
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

// Sorts the frames into rings of widthMetres around the base and sums up each ring. The width must
// be above 0, since distances are divided by it. Rings without a record are left out of the
// result.
std::vector<DistanceBand> distanceBands(const std::vector<FrameRecord>& records,
                                        const std::vector<FrameTag>& tags,
                                        const LinkTestSettings& settings, double widthMetres) {
    struct Collected {
        std::uint64_t frames = 0, good = 0;
        std::vector<double> keyUps, roundTrips;
    };
    // The ordered map yields the bands from near to far.
    std::map<long, Collected> bands;
    const bool sender = settings.role == LinkRole::Sender;
    // A sender that awaits no echo does not learn what arrived, so its bands get counts but no
    // error rate.
    const bool rated = !sender || settings.awaitEcho;
    std::optional<std::uint32_t> highest;
    for (std::size_t i = 0; i < records.size() && i < tags.size(); ++i) {
        const FrameRecord& r = records[i];
        // A receiver's lost frames: the gap this frame ends (repeats and late ones pass).
        std::uint64_t lost = 0;
        if (!sender) {
            if (highest && r.sequence <= *highest)
                continue;
            // After sequence 5, sequence 8 means that 6 and 7 are missing, so 2 are lost.
            lost = highest ? r.sequence - *highest - 1 : r.sequence;
            // Moved on before the distance check, so a frame without a distance takes the gap
            // before it along. Otherwise that loss would be charged to the next frame that has
            // one.
            highest = r.sequence;
        }
        if (!tags[i].distanceMetres)
            continue;
        // With a width of 100 m, 249 m falls into index 2, the band from 200 to 300 m. A distance
        // of exactly 200 m belongs there too, as the lower edge is included.
        Collected& band =
            bands[static_cast<long>(std::floor(*tags[i].distanceMetres / widthMetres))];
        // A frame whose CTS was missing stays out of the rate, but its band exists by now and may
        // end with 0 frames.
        if (r.status != FrameRecord::Status::CtsMissing) {
            // Lost frames have no position of their own and count in the band of the frame that
            // ended the gap.
            band.frames += 1 + lost;
            band.good += r.status == FrameRecord::Status::Good ? 1 : 0;
        }
        if (r.keyUpMs)
            band.keyUps.push_back(*r.keyUpMs);
        if (r.roundTripMs)
            band.roundTrips.push_back(*r.roundTripMs);
    }
    std::vector<DistanceBand> result;
    for (const auto& [index, c] : bands) {
        DistanceBand band;
        band.fromMetres = static_cast<double>(index) * widthMetres;
        band.toMetres = band.fromMetres + widthMetres;
        band.frames = c.frames;
        band.good = c.good;
        // The check for frames avoids a division by zero. 20 frames with 17 good give 15 percent.
        if (rated && c.frames > 0)
            band.perPercent =
                100.0 * static_cast<double>(c.frames - c.good) / static_cast<double>(c.frames);
        band.keyUpMedianMs = median(c.keyUps);
        band.roundTripMedianMs = median(c.roundTrips);
        result.push_back(band);
    }
    return result;
}

std::string distanceBandsText(const std::vector<DistanceBand>& bands) {
    std::ostringstream out;
    out << "Entfernung [m]      Frames  gut     PER [%]  Key-up [ms]  Umlauf [ms]\n";
    for (const DistanceBand& b : bands) {
        char line[160];
        // The strings made by fixed live until the whole call is done, so their c_str pointers are
        // valid while snprintf reads them. A missing value becomes a dash.
        std::snprintf(line, sizeof line, "%7.0f - %-7.0f  %7llu  %7llu  %7s  %11s  %11s\n",
                      b.fromMetres, b.toMetres, static_cast<unsigned long long>(b.frames),
                      static_cast<unsigned long long>(b.good),
                      b.perPercent ? fixed(*b.perPercent, 2).c_str() : "-",
                      b.keyUpMedianMs ? fixed(*b.keyUpMedianMs, 1).c_str() : "-",
                      b.roundTripMedianMs ? fixed(*b.roundTripMedianMs, 1).c_str() : "-");
        out << line;
    }
    return out.str();
}

std::string trackGpx(const std::vector<FrameRecord>& records, const std::vector<FrameTag>& tags,
                     const std::optional<GeoPoint>& base) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"kl550r-linktest\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:kl=\""
        << kGpxExtensionNamespace << "\">\n";
    // Eight decimals of a degree are about 1 mm of latitude. The waypoint must come before the
    // track, as GPX fixes the order of its elements.
    if (base)
        out << "  <wpt lat=\"" << fixed(base->latitude, 8) << "\" lon=\""
            << fixed(base->longitude, 8) << "\"><name>Basis</name></wpt>\n";
    out << "  <trk>\n    <name>Linktest</name>\n    <trkseg>\n";
    for (std::size_t i = 0; i < records.size() && i < tags.size(); ++i) {
        const FrameTag& tag = tags[i];
        // A track point cannot exist without coordinates, so these frames are missing here; the
        // GeoJSON export keeps them.
        if (!placed(tag))
            continue;
        const FrameRecord& r = records[i];
        const PositionFix& f = tag.fix;
        out << "      <trkpt lat=\"" << fixed(f.latitude, 8) << "\" lon=\"" << fixed(f.longitude, 8)
            << "\">";
        // The order from ele over time, fix, hdop and vdop to extensions is set by the GPX schema,
        // so a new element cannot go just anywhere.
        if (f.altitude)
            out << "<ele>" << fixed(*f.altitude, 2) << "</ele>";
        out << "<time>" << xmlEscape(tag.utc) << "</time>";
        out << "<fix>" << fixModeKey(f.mode) << "</fix>";
        if (f.hdop)
            out << "<hdop>" << fixed(*f.hdop, 2) << "</hdop>";
        if (f.vdop)
            out << "<vdop>" << fixed(*f.vdop, 2) << "</vdop>";
        // Values of the link test have no GPX element and go into the kl namespace declared in the
        // root element.
        out << "<extensions><kl:frame><kl:sequence>" << r.sequence << "</kl:sequence><kl:status>"
            << statusKey(r.status) << "</kl:status>";
        if (r.keyUpMs)
            out << "<kl:keyUpMs>" << fixed(*r.keyUpMs, 3) << "</kl:keyUpMs>";
        if (r.roundTripMs)
            out << "<kl:roundTripMs>" << fixed(*r.roundTripMs, 3) << "</kl:roundTripMs>";
        out << "<kl:byteErrors>" << r.byteErrors << "</kl:byteErrors><kl:position>"
            << positionMarkKey(tag.mark) << "</kl:position><kl:fixAgeMs>" << fixed(tag.fixAgeMs, 0)
            << "</kl:fixAgeMs>";
        if (f.horizontalError)
            out << "<kl:horizontalErrorM>" << fixed(*f.horizontalError, 2)
                << "</kl:horizontalErrorM>";
        if (tag.distanceMetres)
            out << "<kl:distanceM>" << fixed(*tag.distanceMetres, 1) << "</kl:distanceM>";
        out << "</kl:frame></extensions></trkpt>\n";
    }
    out << "    </trkseg>\n  </trk>\n</gpx>\n";
    return out.str();
}

std::string trackGeoJson(const std::vector<FrameRecord>& records, const std::vector<FrameTag>& tags,
                         const std::optional<GeoPoint>& base,
                         const std::vector<DistanceBand>& bands) {
    std::ostringstream out;
    out << "{\"type\": \"FeatureCollection\", \"features\": [";
    // Decides between a bare newline and a comma, whether or not the base feature comes first.
    bool first = true;
    if (base) {
        // GeoJSON puts longitude before latitude, the reverse of the GPX attributes above.
        out << "\n{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": ["
            << fixed(base->longitude, 8) << ", " << fixed(base->latitude, 8)
            << "]}, \"properties\": {\"kind\": \"base\"}}";
        first = false;
    }
    for (std::size_t i = 0; i < records.size() && i < tags.size(); ++i) {
        const FrameRecord& r = records[i];
        const FrameTag& tag = tags[i];
        const PositionFix& f = tag.fix;
        out << (first ? "\n" : ",\n") << "{\"type\": \"Feature\", \"geometry\": ";
        first = false;
        if (placed(tag)) {
            out << "{\"type\": \"Point\", \"coordinates\": [" << fixed(f.longitude, 8) << ", "
                << fixed(f.latitude, 8);
            if (f.altitude)
                out << ", " << fixed(*f.altitude, 2);
            out << "]}";
        } else {
            // A null geometry is valid GeoJSON and keeps the frame's measurements in the file
            // although its place is unknown.
            out << "null";
        }
        // Position details are written as null unless the tag is placed, so defaults in tag.fix
        // cannot pass for measured values.
        out << ", \"properties\": {\"kind\": \"frame\", \"sequence\": " << r.sequence
            << ", \"status\": " << jsonString(statusKey(r.status))
            << ", \"at_ms\": " << fixed(r.atMs, 3) << ", \"utc\": " << jsonString(tag.utc)
            << ", \"keyup_ms\": " << jsonOptional(r.keyUpMs, 3)
            << ", \"round_trip_ms\": " << jsonOptional(r.roundTripMs, 3)
            << ", \"byte_errors\": " << r.byteErrors
            << ", \"position\": " << jsonString(positionMarkKey(tag.mark))
            << ", \"fix\": " << jsonString(placed(tag) ? fixModeKey(f.mode) : "none")
            << ", \"fix_age_ms\": "
            << (tag.mark == PositionMark::NoSource ? "null" : fixed(tag.fixAgeMs, 0))
            << ", \"fix_time\": " << (placed(tag) && !f.time.empty() ? jsonString(f.time) : "null")
            << ", \"hdop\": " << jsonOptional(placed(tag) ? f.hdop : std::nullopt, 2)
            << ", \"eph_m\": " << jsonOptional(placed(tag) ? f.horizontalError : std::nullopt, 2)
            << ", \"epv_m\": " << jsonOptional(placed(tag) ? f.verticalError : std::nullopt, 2)
            << ", \"distance_m\": " << jsonOptional(tag.distanceMetres, 1) << "}}";
    }
    // The bands are an extra member beside the features, which GeoJSON readers may ignore.
    out << "\n], \"distance_bands\": [";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const DistanceBand& b = bands[i];
        out << (i == 0 ? "\n" : ",\n") << "{\"from_m\": " << fixed(b.fromMetres, 1)
            << ", \"to_m\": " << fixed(b.toMetres, 1) << ", \"frames\": " << b.frames
            << ", \"good\": " << b.good << ", \"per_percent\": " << jsonOptional(b.perPercent, 3)
            << ", \"keyup_median_ms\": " << jsonOptional(b.keyUpMedianMs, 3)
            << ", \"round_trip_median_ms\": " << jsonOptional(b.roundTripMedianMs, 3) << "}";
    }
    out << "\n]}\n";
    return out.str();
}

}  // namespace eval
