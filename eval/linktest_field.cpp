/*
 * Ties a running link test to a position source and a metrics endpoint. The engine reports to one
 * observer object, which feeds the metrics and tags each new frame with the tracker's position;
 * fixes from the source update that tracker. Scrapes do not touch this state directly but post a
 * task to the main thread and wait for its text. When the test ends, the bands and track are
 * written from the engine's frames and the tags, which must stay in step.
 */
#include "linktest_field.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <stdexcept>

#include "eval/link_metrics.h"
#include "eval/position_track.h"
#include "linktest_interrupt.h"
#include "position_source.h"

namespace linktest {

void refuseUnavailableFieldOptions(const eval::FieldOptions& options) {
    if (options.metrics) {
        if (std::string reason = metricsUnavailableReason(); !reason.empty())
            throw std::invalid_argument(reason);
    }
    if (options.gps && options.gps->kind == eval::PositionSourceChoice::Kind::Gpsd) {
        if (std::string reason = gpsdUnavailableReason(); !reason.empty())
            throw std::invalid_argument(reason);
    }
}
namespace {

// Closing comes before the check because buffered text may reach the disk only then, so a full
// disk shows up there. A failed open also leaves the stream in the failed state.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

}  // namespace

// Everything the main thread keeps for the endpoint and the track; the engine's observer.
struct LinktestField::Figures : eval::LinkTestObserver {
    Figures(eval::LinkTestEngine& e, const std::string& port,
            const std::optional<eval::GeoPoint>& base)
        : engine(e), metrics(port, e.settings().role, eval::LinkClock::now()), tracker(base) {}

    void keyUp(double milliseconds) override { metrics.keyUp(milliseconds); }
    void roundTrip(double milliseconds) override { metrics.roundTrip(milliseconds); }
    void frameRecorded(std::size_t index, const eval::FrameRecord&) override {
        if (!tracking)
            return;
        // The tags follow the engine's records: where it dropped its oldest, so do they.
        const std::uint64_t dropped = engine.droppedRecords();
        if (dropped > firstTag) {
            // The engine may have dropped more frames than there are tags, and the minimum keeps
            // the erase inside the vector. With firstTag 0, five tags and two frames dropped, two
            // tags go and tags[0] then belongs to frame 2.
            const auto drop = std::min<std::uint64_t>(dropped - firstTag, tags.size());
            tags.erase(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(drop));
            firstTag = dropped;
        }
        // Only the next untagged frame gets a tag: with firstTag 2 and three tags that is index 5.
        // A frame reported again keeps the tag from its first report.
        if (index == firstTag + tags.size())
            tags.push_back(tracker.tagAt(eval::LinkClock::now(),
                                         eval::utcIso(std::chrono::system_clock::now())));
    }

    eval::LinkTestEngine& engine;
    eval::LinkMetrics metrics;
    // Stays true when the source is lost, so later frames still get a tag and the tags keep
    // matching the records.
    bool tracking = false;
    eval::PositionTracker tracker;
    std::vector<eval::FrameTag> tags;  // one per frame record the engine keeps, in its order
    std::uint64_t firstTag = 0;        // the number of the frame tags[0] belongs to
};

LinktestField::LinktestField(const eval::FieldOptions& options, comm::PumpedMainThread& mainThread,
                             eval::LinkTestEngine& engine, const std::string& port)
    : options_(options),
      mainThread_(mainThread),
      figures_(std::make_shared<Figures>(engine, port, options.base)) {
    engine.setObserver(figures_.get());
    if (options_.gps)
        openSource();
    if (options_.metrics)
        serveMetrics();
}

void LinktestField::openSource() {
    figures_->tracking = true;
    // The handlers hold a plain reference, so the source must be released before the figures.
    Figures& figures = *figures_;
    source_ = openPositionSource(
        *options_.gps, mainThread_,
        [&figures](const eval::PositionFix& fix) {
            // Asked before fix(), which ends the lost state; the other way round the return would
            // go unannounced.
            if (figures.tracker.sourceGone())
                std::fprintf(stderr, "kl550r-linktest: the position source is back\n");
            figures.tracker.fix(fix);
        },
        [&figures](const std::string& why) {
            std::fprintf(stderr, "kl550r-linktest: %s; the test goes on without position\n",
                         why.c_str());
            figures.tracker.sourceLost();
        });
}

void LinktestField::serveMetrics() {
    const MetricsEndpoint& endpoint = *options_.metrics;
    if (!eval::isLoopbackHost(endpoint.host))
        std::fprintf(stderr,
                     "kl550r-linktest: metrics on %s can be read from other machines; the "
                     "endpoint has no access control\n",
                     endpoint.host.c_str());
    // A posted task can run after this object is gone, so it holds the figures weakly.
    std::weak_ptr<Figures> weak = figures_;
    comm::PumpedMainThread& mainThread = mainThread_;
    server_ = std::make_unique<MetricsServer>(
        endpoint, [&mainThread, weak]() -> std::optional<std::string> {
            // Shared between handler and task, because the task may still run after the handler
            // has given up waiting.
            auto text = std::make_shared<std::promise<std::string>>();
            auto future = text->get_future();
            mainThread.post([weak, text] {
                if (const auto figures = weak.lock())
                    text->set_value(
                        figures->metrics.render(figures->engine.report(), eval::LinkClock::now()));
            });
            // Bounds the wait when the main thread is not pumping. Called on the main thread
            // itself, this would block the very task it waits for.
            if (future.wait_for(kRenderWait) != std::future_status::ready)
                return std::nullopt;
            try {
                return future.get();
            } catch (const std::future_error&) {
                return std::nullopt;  // the figures were gone before the task ran
            }
        });
}

LinktestField::~LinktestField() {
    server_.reset();  // no scrape runs past this point
    source_.reset();
    // The engine holds a bare pointer to the figures, so it must outlive this object and be
    // detached here.
    figures_->engine.setObserver(nullptr);
}

void LinktestField::deviceLost() {
    deviceLost_ = true;
    figures_->metrics.setDeviceState(eval::DeviceState::Lost);
}

// The track is written first, since serving on may last until an interrupt. That happens only with
// runForever, a server and a device reported lost beforehand; otherwise this returns at once.
void LinktestField::ended() {
    if (figures_->tracking)
        writeTrack();
    if (!options_.runForever || !server_ || !deviceLost_)
        return;
    std::fprintf(stderr, "kl550r-linktest: still serving metrics until interrupted\n");
    // Pumping lets the posted render tasks run; the interrupt is checked between slices of one
    // second.
    while (interruptedBy() == 0)
        mainThread_.pumpFor(std::chrono::seconds(1));
}

std::optional<archive::RangeRecord> LinktestField::range() const {
    if (!figures_->tracking)
        return std::nullopt;
    const Figures& f = *figures_;
    archive::RangeRecord range;
    range.base = f.tracker.base();
    range.bandMetres = options_.bandMetres;
    range.tags = f.tags;
    range.bands =
        eval::distanceBands(f.engine.frames(), f.tags, f.engine.settings(), options_.bandMetres);
    return range;
}

void LinktestField::writeTrack() {
    const Figures& f = *figures_;
    const auto& records = f.engine.frames();
    const auto bands =
        eval::distanceBands(records, f.tags, f.engine.settings(), options_.bandMetres);
    if (source_)
        std::fprintf(stderr, "kl550r-linktest: %s\n", source_->counts().c_str());
    std::fputs(eval::distanceBandsText(bands).c_str(), stderr);
    // An empty path means no file was asked for. A failed write is only reported, so the GeoJSON
    // is still tried after a GPX failure.
    if (!options_.gpxPath.empty() &&
        !writeFile(options_.gpxPath, eval::trackGpx(records, f.tags, f.tracker.base())))
        std::fprintf(stderr, "kl550r-linktest: cannot write %s\n", options_.gpxPath.c_str());
    if (!options_.geoJsonPath.empty() &&
        !writeFile(options_.geoJsonPath,
                   eval::trackGeoJson(records, f.tags, f.tracker.base(), bands)))
        std::fprintf(stderr, "kl550r-linktest: cannot write %s\n", options_.geoJsonPath.c_str());
}

}  // namespace linktest
