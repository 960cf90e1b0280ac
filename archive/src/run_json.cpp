/*
 * Turns a run record into JSON text, a single object that ends with a newline. runJson builds it
 * from the inside out: helper functions turn the port, options, figures, frames and details into
 * finished JSON, which JsonObject puts in place as field values. Strings go through jsonString and
 * real numbers through number, so quoting and non-finite values are dealt with in one place.
 * Missing parts and values appear as null under their usual key, so a reader finds the same
 * top-level keys for any run.
 */
#include "archive/run_json.h"

#include <cmath>
#include <cstdio>

#include "archive/wall_time.h"
#include "archive_schema.h"

namespace archive {
namespace {

// JSON has no way to write infinity or NaN, so these become null. Seventeen significant digits are
// enough to get the same double back when it is read, at the price of longer text: 0.1 is written
// as 0.10000000000000001. The longest result has 24 characters, which fits the buffer.
std::string number(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Dereferencing selects the overload for a plain double, so a present value that is not finite
// still becomes null.
std::string number(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

// Collects fields in the order they are added and returns itself, so that calls can be chained on
// a temporary. Adding the integer "sent" as 5 and the text "role" as "a" and then closing gives
// {"sent": 5, "role": "a"}. Names are not checked for duplicates.
class JsonObject {
  public:
    // Puts `jsonValue` in as it is, so it must already be valid JSON: a number, true, false, null,
    // or a finished object or array. Plain strings have to go through text, which quotes them. The
    // text starts as a single brace, so a size above 1 means that a field came before and a comma
    // is due.
    JsonObject& field(std::string_view name, const std::string& jsonValue) {
        text_ += (text_.size() > 1 ? ", " : "") + jsonString(name) + ": " + jsonValue;
        return *this;
    }
    JsonObject& text(std::string_view name, std::string_view value) {
        return field(name, jsonString(value));
    }
    JsonObject& integer(std::string_view name, std::int64_t value) {
        return field(name, std::to_string(value));
    }
    // A plain double converts to the optional parameter, so required and optional figures can use
    // the same call.
    JsonObject& real(std::string_view name, const std::optional<double>& value) {
        return field(name, number(value));
    }
    // Returns a new string and leaves the object open, so the result outlives the temporary it was
    // built from.
    std::string close() { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

// A missing summary is null as a whole, which keeps it apart from a summary whose figures are 0.
std::string summaryJson(const std::optional<eval::Summary>& s) {
    if (!s)
        return "null";
    return JsonObject()
        .integer("count", static_cast<std::int64_t>(s->count))
        .real("last_ms", s->last)
        .real("min_ms", s->min)
        .real("median_ms", s->median)
        .real("p95_ms", s->p95)
        .real("max_ms", s->max)
        .close();
}

std::string portJson(const PortIdentity& p) {
    return JsonObject()
        .text("port", p.name)
        .text("device_name", p.deviceName)
        .text("usb_vendor_id", p.usbVendorId)
        .text("usb_product_id", p.usbProductId)
        .text("usb_vendor", p.usbVendor)
        .text("usb_product", p.usbProduct)
        .text("usb_serial", p.usbSerial)
        .text("rfc2217_url", p.rfc2217Url)
        .close();
}

// Option values are written as strings even if they look like numbers, because the record holds
// them as text. A run without options gives {}.
std::string optionsJson(const RunRecord& run) {
    JsonObject options;
    for (const auto& [name, value] : run.options)
        options.text(name, value);
    return options.close();
}

std::string figuresJson(const eval::LinkTestReport& r) {
    const eval::FrameCounts& c = r.counts;
    // integer takes a signed number while the counters are unsigned, so they are converted
    // explicitly.
    auto count = [](std::uint64_t value) { return static_cast<std::int64_t>(value); };
    return JsonObject()
        .field("finished", r.finished ? "true" : "false")
        .real("elapsed_s", r.elapsedSeconds)
        .integer("sent", count(r.sent))
        .integer("transmitted", count(r.transmitted))
        .integer("cts_timeouts", count(r.ctsTimeouts))
        .integer("good", count(c.good))
        .integer("corrupted", count(c.corrupted))
        .integer("lost", count(c.lost))
        .integer("duplicated", count(c.duplicated))
        .integer("out_of_order", count(c.outOfOrder))
        .integer("byte_errors", count(c.byteErrors))
        .integer("payload_bytes", count(c.payloadBytes))
        .integer("good_payload_bytes", count(c.goodPayloadBytes))
        .integer("end_frames", count(c.endFrames))
        .real("per_percent", r.perPercent)
        .real("byte_error_rate", r.byteErrorRate)
        .real("serial_line_bytes_per_s", r.serialLineBytesPerSecond)
        .real("net_bytes_per_s", r.netBytesPerSecond)
        .real("link_bytes_per_s", r.linkBytesPerSecond)
        .integer("late", count(r.late))
        .field("per_lower_bound", r.perLowerBound ? "true" : "false")
        .real("rts_on_share", r.rtsOnShare)
        .field("keyup", summaryJson(r.keyUpMs))
        .field("round_trip", summaryJson(r.roundTripMs))
        .close();
}

// Puts each frame on a line of its own, so a long run stays readable and can be compared line by
// line. No frames give [] without a line break.
std::string framesJson(const std::vector<eval::FrameRecord>& frames) {
    std::string text = "[";
    for (const eval::FrameRecord& f : frames) {
        text +=
            (text.size() > 1 ? ",\n  " : "\n  ") + JsonObject()
                                                       .integer("sequence", f.sequence)
                                                       .text("status", eval::statusKey(f.status))
                                                       .real("at_ms", f.atMs)
                                                       .real("keyup_ms", f.keyUpMs)
                                                       .real("round_trip_ms", f.roundTripMs)
                                                       .integer("byte_errors", f.byteErrors)
                                                       .close();
    }
    return text + (frames.empty() ? "]" : "\n]");
}

// Writes the band width and base point, then the bands and the tag of each frame; null if the run
// is not a range test.
std::string rangeJson(const std::optional<RangeRecord>& range) {
    if (!range)
        return "null";
    std::string tags = "[";
    for (const eval::FrameTag& t : range->tags) {
        const eval::PositionFix& f = t.fix;
        // The same rule as in storeRange: only a current or stale fix has a position. Keeping both
        // alike means that a run gives the same values here before it is stored and after it is
        // loaded.
        const bool placed =
            t.mark == eval::PositionMark::Current || t.mark == eval::PositionMark::Stale;
        // Needed above all for latitude and longitude, which are plain doubles: a loaded tag
        // without a position holds 0 there, and would otherwise be written as a point on the
        // equator.
        auto ifPlaced = [placed](const std::optional<double>& value) {
            return placed ? value : std::nullopt;
        };
        tags += (tags.size() > 1 ? ",\n  " : "\n  ") +
                JsonObject()
                    .text("mark", eval::positionMarkKey(t.mark))
                    .text("fix_mode", eval::fixModeKey(f.mode))
                    .real("latitude", ifPlaced(f.latitude))
                    .real("longitude", ifPlaced(f.longitude))
                    .real("altitude_m", ifPlaced(f.altitude))
                    .real("horizontal_error_m", ifPlaced(f.horizontalError))
                    .real("vertical_error_m", ifPlaced(f.verticalError))
                    .real("hdop", ifPlaced(f.hdop))
                    .real("vdop", ifPlaced(f.vdop))
                    .text("fix_time", placed ? f.time : std::string())
                    .real("fix_age_ms", t.fixAgeMs)
                    .text("utc", t.utc)
                    .real("distance_m", t.distanceMetres)
                    .close();
    }
    // Asks the list and not the text whether there were tags, so that the bracket gets its own
    // line only after at least one of them.
    tags += range->tags.empty() ? "]" : "\n]";
    std::string bands = "[";
    for (const eval::DistanceBand& b : range->bands) {
        bands += (bands.size() > 1 ? ", " : "") +
                 JsonObject()
                     .real("from_m", b.fromMetres)
                     .real("to_m", b.toMetres)
                     .integer("frames", static_cast<std::int64_t>(b.frames))
                     .integer("good", static_cast<std::int64_t>(b.good))
                     .real("per_percent", b.perPercent)
                     .real("keyup_median_ms", b.keyUpMedianMs)
                     .real("rtt_median_ms", b.roundTripMedianMs)
                     .close();
    }
    // Without a base point both coordinates are null, while the band width is always written.
    return JsonObject()
        .real("base_latitude", range->base ? std::optional(range->base->latitude) : std::nullopt)
        .real("base_longitude", range->base ? std::optional(range->base->longitude) : std::nullopt)
        .real("band_width_m", range->bandMetres)
        .field("distance_bands", bands + "]")
        .field("frame_positions", tags)
        .close();
}

// Writes only the figures and steps. The key-up summary, calibration floor and reason of a profile
// run are found in the run's own fields, as they are in the database.
std::string profileJson(const std::optional<eval::ModemProfile>& profile) {
    if (!profile)
        return "null";
    std::string figures = "[";
    for (const eval::ProfileFigure& f : profile->figures) {
        figures += (figures.size() > 1 ? ", " : "") + JsonObject()
                                                          .text("key", f.key)
                                                          .text("label", f.label)
                                                          .text("unit", f.unit)
                                                          .real("value", f.value)
                                                          .real("uncertainty", f.uncertainty)
                                                          .real("floor_ms", f.floorMs)
                                                          .text("note", f.note)
                                                          .close();
    }
    std::string steps = "[";
    for (const eval::ProfileStep& step : profile->steps) {
        steps += (steps.size() > 1 ? ", " : "") + JsonObject()
                                                      .text("what", step.what)
                                                      .integer("sent", step.sent)
                                                      .integer("good", step.good)
                                                      .close();
    }
    return JsonObject()
        .field("profile_figures", figures + "]")
        .field("profile_steps", steps + "]")
        .close();
}

// Writes the sweep's limits, then a line per point with the same selection of figures that
// storeSweep keeps, so nothing is shown here that a loaded run would lack.
std::string sweepJson(const std::optional<SweepRecord>& sweep) {
    if (!sweep)
        return "null";
    std::string points = "[";
    for (const eval::SweepPoint& p : sweep->points) {
        const eval::LinkTestReport& r = p.report;
        // Takes a pointer to a member of the summary, so that one check for a missing summary
        // serves the median, 95th percentile and maximum. It holds `r` by reference and is used
        // only within this pass of the loop.
        auto keyUp = [&r](double eval::Summary::*figure) {
            return r.keyUpMs ? std::optional<double>((*r.keyUpMs).*figure) : std::nullopt;
        };
        points +=
            (points.size() > 1 ? ",\n  " : "\n  ") +
            JsonObject()
                .integer("value", p.value)
                .text("outcome", r.outcome ? eval::outcomeKey(*r.outcome) : std::string_view())
                .text("reason", r.reason)
                .real("elapsed_s", r.elapsedSeconds)
                .integer("sent", static_cast<std::int64_t>(r.sent))
                .integer("good", static_cast<std::int64_t>(r.counts.good))
                .integer("lost", static_cast<std::int64_t>(r.counts.lost))
                .integer("corrupted", static_cast<std::int64_t>(r.counts.corrupted))
                .real("per_percent", r.perPercent)
                .real("link_bytes_per_s", r.linkBytesPerSecond)
                .real("ceiling_bytes_per_s", p.ceilingBytesPerSecond)
                .field("keyup_count",
                       r.keyUpMs ? std::to_string(r.keyUpMs->count) : std::string("null"))
                .real("keyup_median_ms", keyUp(&eval::Summary::median))
                .real("keyup_p95_ms", keyUp(&eval::Summary::p95))
                .real("keyup_max_ms", keyUp(&eval::Summary::max))
                .real("rtt_median_ms",
                      r.roundTripMs ? std::optional(r.roundTripMs->median) : std::nullopt)
                .close();
    }
    points += sweep->points.empty() ? "]" : "\n]";
    return JsonObject()
        .text("sweep", sweep->range.name)
        .integer("sweep_from", sweep->range.from)
        .integer("sweep_to", sweep->range.to)
        .integer("sweep_step", sweep->range.step)
        .field("sweep_points", points)
        .close();
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char ch : text) {
        // char may be signed, and the bytes of a non-ASCII letter would then be negative and pass
        // the test for control characters below.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
            quoted += ch;
        } else if (byte < 0x20) {
            // Holds the six characters of an escape and the terminating zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += ch;
        }
    }
    return quoted + "\"";
}

// Builds the complete JSON text of one run. An id of 0 means that the run has none yet and is
// written as null. The record is taken as it is: one that came from RunArchive::list has no
// options or frames loaded and shows {} and [] for them, so a full export needs a record from
// load.
std::string runJson(const RunRecord& run) {
    return JsonObject()
               .integer("schema_version", kSchemaVersion)
               .field("id", run.id != 0 ? std::to_string(run.id) : "null")
               .text("kind", run.kind)
               .text("tool_version", run.toolVersion)
               .text("host", run.host)
               .field("port", portJson(run.port))
               .text("line_settings", run.lineSettings)
               .text("role", eval::roleKey(run.report.role))
               .field("options", optionsJson(run))
               .text("started_utc", utcIso(run.startedAt))
               .text("ended_utc", utcIso(run.endedAt))
               .integer("utc_offset_min", run.utcOffsetMinutes)
               .text("outcome", run.outcome)
               .text("reason", run.reason)
               .field("figures", figuresJson(run.report))
               .real("calibration_floor_ms", run.calibrationFloorMs)
               .text("note", run.note)
               .field("frames", framesJson(run.frames))
               .field("range", rangeJson(run.range))
               .field("profile", profileJson(run.profile))
               .field("sweep", sweepJson(run.sweep))
               .close() +
           "\n";
}

}  // namespace archive
