/*
 * Collects a link test's figures and renders them in the Prometheus text format. keyUp() and
 * roundTrip() feed two histograms as events happen, while render() takes the counts from the
 * report it is given. Error ratios over recent windows come from noted_, a time-ordered history of
 * totals that render() extends at its end and reference() searches on later calls. How closely a
 * window is met therefore depends on how often render() is called, so the span really covered is
 * given as a metric too.
 */
#include "eval/link_metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace eval {
namespace {

// Key-up delays lie between a few and a couple of hundred milliseconds (the CTS time-out
// bounds them); round trips add two frames on the air and the echo's turnaround.
const std::vector<double> kKeyUpBounds{0.005, 0.01, 0.02, 0.03, 0.05, 0.075,
                                       0.1,   0.15, 0.2,  0.3,  0.5};
// Both lists are in seconds, the unit keyUp() and roundTrip() convert to: a key-up of 40 ms is
// compared as 0.04.
const std::vector<double> kRoundTripBounds{0.05, 0.1, 0.2, 0.3, 0.5, 0.75,
                                           1.0,  1.5, 2.0, 3.0, 5.0, 10.0};

// Totals are noted at most this often, whatever the scrape rate, so the history stays bounded.
constexpr auto kNoteSpacing = std::chrono::seconds(1);

// The format has its own spelling for values that are not finite. to_chars() gives the shortest
// text that reads back as the same double, which fits the buffer.
std::string number(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Divides down to whole minutes: 300 gives 5m, but 90 would give 1m.
std::string windowName(int seconds) {
    return std::to_string(seconds / 60) + "m";
}

// Writes one metric family: its help and type lines, then the samples the caller adds.
class Family {
  public:
    // The header lines are written at once, so a family's samples must be added before another
    // Family is opened on the same stream, or they land under the wrong header. The stream and the
    // labels are held by reference and must outlive the object.
    Family(std::ostringstream& out, std::string name, std::string_view type, std::string_view help,
           const std::string& labels)
        : out_(out), name_(std::move(name)), labels_(labels) {
        out_ << "# HELP " << name_ << ' ' << help << "\n# TYPE " << name_ << ' ' << type << '\n';
    }
    Family& sample(std::string_view suffix, std::string_view extraLabels,
                   const std::string& value) {
        out_ << name_ << suffix << '{' << labels_;
        // The comma relies on labels_ not being empty.
        if (!extraLabels.empty())
            out_ << ',' << extraLabels;
        out_ << "} " << value << '\n';
        return *this;
    }
    Family& sample(std::string_view extraLabels, std::uint64_t value) {
        return sample("", extraLabels, std::to_string(value));
    }

  private:
    std::ostringstream& out_;
    std::string name_;
    const std::string& labels_;
};

void histogram(std::ostringstream& out, const std::string& labels, const std::string& name,
               std::string_view help, const MetricsHistogram& h) {
    Family family(out, name, "histogram", help, labels);
    for (std::size_t i = 0; i < h.upperBounds().size(); ++i)
        family.sample("_bucket", "le=\"" + number(h.upperBounds()[i]) + "\"",
                      std::to_string(h.cumulativeCounts()[i]));
    // The format wants a last bucket that holds all observations, those above the highest bound
    // included, so it equals _count.
    family.sample("_bucket", "le=\"+Inf\"", std::to_string(h.count()));
    family.sample("_sum", "", number(h.sum()));
    family.sample("_count", "", std::to_string(h.count()));
}

}  // namespace

// counts_ takes its size from bounds_, the parameter having been moved from, so bounds_ must be
// declared first in the class.
MetricsHistogram::MetricsHistogram(std::vector<double> upperBounds)
    : bounds_(std::move(upperBounds)), counts_(bounds_.size(), 0) {}

void MetricsHistogram::observe(double value) {
    // Going on past the first match makes the counts cumulative: a key-up of 0.04 s raises the
    // buckets from 0.05 upwards. A value above the last bound shows only in count_ and sum_.
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        if (value <= bounds_[i])
            ++counts_[i];
    }
    ++count_;
    sum_ += value;
}

std::string escapeLabelValue(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

LinkMetrics::LinkMetrics(std::string port, LinkRole role, TimePoint start)
    : labels_("port=\"" + escapeLabelValue(port) + "\",role=\"" + std::string(roleKey(role)) +
              "\""),
      start_(start),
      keyUps_(kKeyUpBounds),
      roundTrips_(kRoundTripBounds) {
    // This entry keeps noted_ from being empty, which note() and reference() rely on, and gives
    // early windows the start of the run to measure from.
    noted_.push_back({start, 0, 0});
}

void LinkMetrics::keyUp(double milliseconds) {
    keyUps_.observe(milliseconds / 1000.0);
}

void LinkMetrics::roundTrip(double milliseconds) {
    roundTrips_.observe(milliseconds / 1000.0);
}

void LinkMetrics::note(const Totals& totals) {
    if (totals.at < noted_.back().at + kNoteSpacing)
        return;
    noted_.push_back(totals);
    // Keep the newest totals at least the longest window old, drop what is older still.
    const auto longest = std::chrono::seconds(kWindowSeconds.back());
    // The first entry may go once the second is old enough to serve the longest window. If that
    // were 300 s, with entries at 0, 100 and 400 s, the one at 0 would go and the one at 100 stay.
    while (noted_.size() > 1 && noted_[1].at + longest <= totals.at)
        noted_.pop_front();
}

// Picks the newest entry at least windowSeconds old, or the oldest entry if none is. The result
// points into noted_, so it must not be used after note(), which may drop it.
const LinkMetrics::Totals& LinkMetrics::reference(TimePoint now, int windowSeconds) const {
    const TimePoint from = now - std::chrono::seconds(windowSeconds);
    const Totals* chosen = &noted_.front();
    for (const Totals& totals : noted_) {
        if (totals.at > from)
            break;
        chosen = &totals;
    }
    return *chosen;
}

std::string LinkMetrics::render(const LinkTestReport& report, TimePoint now) {
    const FrameCounts& c = report.counts;
    // Capped so that more good frames than this station knows to be sent cannot give a negative
    // loss.
    const Totals totals{now, report.sent, std::min(c.good, report.sent)};
    std::ostringstream out;
    const std::string prefix = "kl550r_linktest_";
    Family(out, prefix + "frames_total", "counter",
           "Frames by status: sent (by the sender, as far as this station knows), transmitted "
           "(put on the air whole by this station), good, corrupted, duplicated, out of order.",
           labels_)
        .sample("status=\"sent\"", report.sent)
        .sample("status=\"transmitted\"", report.transmitted)
        .sample("status=\"good\"", c.good)
        .sample("status=\"corrupted\"", c.corrupted)
        .sample("status=\"duplicated\"", c.duplicated)
        .sample("status=\"out_of_order\"", c.outOfOrder);
    Family(out, prefix + "frames_lost", "gauge",
           "Frames that never arrived; falls when a late frame fills a gap.", labels_)
        .sample("", c.lost);
    Family(out, prefix + "byte_errors_total", "counter",
           "Payload bytes of corrupted frames that differ from what was sent.", labels_)
        .sample("", c.byteErrors);
    Family(out, prefix + "payload_bytes_total", "counter",
           "Payload bytes of good and corrupted frames, what byte errors are counted against.",
           labels_)
        .sample("", c.payloadBytes);
    Family(out, prefix + "cts_timeouts_total", "counter",
           "Transmissions given up because CTS did not come in time.", labels_)
        .sample("", report.ctsTimeouts);
    // A one-way sender learns nothing of what arrived: no rate at all, rather than a made-up one.
    if (report.perPercent) {
        struct Windowed {
            std::string label;
            double ratio;
            double span;
        };
        // Gathered first because the ratios and the spans go into two families, and each must be
        // written as one block.
        std::vector<Windowed> windows;
        for (int window : kWindowSeconds) {
            const Totals& from = reference(now, window);
            // Example: 1000 sent and 980 good at the reference, 1200 and 1170 now, make 200
            // expected, 190 good and a ratio of 0.05. The inner minimum keeps the unsigned
            // difference from wrapping if the total has fallen.
            const std::uint64_t expected =
                totals.expected - std::min(from.expected, totals.expected);
            if (expected == 0)
                continue;  // nothing was sent in the window: no rate to give
            // Late frames sent before the window can bring in more good ones than the window
            // expects, hence the outer cap.
            const std::uint64_t good =
                std::min(totals.good - std::min(from.good, totals.good), expected);
            windows.push_back({"window=\"" + windowName(window) + "\"",
                               static_cast<double>(expected - good) / static_cast<double>(expected),
                               std::chrono::duration<double>(now - from.at).count()});
        }
        Family per(out, prefix + "packet_error_ratio", "gauge",
                   "Share of the frames sent that did not arrive good, over the whole run and "
                   "over the last minutes.",
                   labels_);
        per.sample("", "window=\"run\"", number(*report.perPercent / 100.0));
        for (const Windowed& w : windows)
            per.sample("", w.label, number(w.ratio));
        if (!windows.empty()) {
            Family span(out, prefix + "packet_error_window_seconds", "gauge",
                        "The span a windowed packet error ratio really covers (between scrapes).",
                        labels_);
            for (const Windowed& w : windows)
                span.sample("", w.label, number(w.span));
        }
    }
    histogram(out, labels_, prefix + "key_up_seconds",
              "From RTS on to CTS granted, per transmission.", keyUps_);
    histogram(out, labels_, prefix + "round_trip_seconds",
              "From a frame sent to its good echo back.", roundTrips_);
    Family(out, prefix + "device_state", "gauge", "The port's device: connected or lost.", labels_)
        .sample("state=\"connected\"", deviceState_ == DeviceState::Connected ? 1 : 0)
        .sample("state=\"lost\"", deviceState_ == DeviceState::Lost ? 1 : 0);
    Family(out, prefix + "elapsed_seconds", "gauge", "Time since the test started.", labels_)
        .sample("", "", number(std::chrono::duration<double>(now - start_).count()));
    // Noted after the windows are worked out, so these totals serve as a reference for later calls
    // only.
    note(totals);
    return out.str();
}

}  // namespace eval
