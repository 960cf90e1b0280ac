/*
 * Joins the trace session to the timeline window: the follower delivers events and ticks, user
 * input arrives as method calls, and the results leave through viewFace_. Events go into lanes_
 * only between shown() and hidden(), while measurements are computed from the session's ring and
 * not from the lanes. Zooming, panning and cursors change view_ and then go through viewChanged(),
 * which redraws and rewrites the read-outs. The CSV export reads the ring directly and so works
 * while the window is hidden.
 */
#include "timeline_controller.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "eval/measurements.h"
#include "eval/trace_csv.h"

namespace app {

TimelineController::TimelineController(TraceSession& session, TimelineView& view,
                                       std::function<bool()> connected, Now now)
    : session_(session), viewFace_(view), connected_(std::move(connected)), now_(std::move(now)) {
    session_.enable();
    session_.follower().addListener(*this);
}

TimelineController::~TimelineController() {
    session_.follower().removeListener(*this);
}

// What the follower has not handed on yet is in the ring too: it is drained first, while the
// window still counts as hidden, so that no event enters the lanes twice.
void TimelineController::shown() {
    shown_ = false;
    lanes_.clear();
    session_.follower().drainNow();
    lanes_.append(session_.ring().events());
    shown_ = true;
    followPresent();
    refreshMeasurements();
    updateReadouts();
}

void TimelineController::hidden() {
    shown_ = false;
    lanes_.clear();
}

void TimelineController::eventsArrived(std::span<const comm::TraceEvent> events) {
    if (!shown_)
        return;
    lanes_.append(events);
    // The lanes are trimmed to the ring's own start, so they do not keep marks of events the ring
    // no longer covers.
    if (const std::optional<std::int64_t> from = session_.ring().dataFrom())
        lanes_.dropBefore(*from);
}

void TimelineController::ticked() {
    if (!shown_)
        return;
    followPresent();
    if (now_() - lastMeasuredNs_ >= kMeasureEveryNs)
        refreshMeasurements();
    updateReadouts();
}

// Measures without waiting for the one-second interval, so the figures include the last events of
// a burst.
void TimelineController::wentQuiet() {
    refreshMeasurements();
}

void TimelineController::followPresent() {
    // With the port closed the view stops at the last event instead of running on into empty time;
    // with no event at all it falls back to the clock.
    const std::int64_t present = connected_() ? now_() : lanes_.lastTime().value_or(now_());
    view_.follow(present);
    viewFace_.redraw();
}

void TimelineController::refreshMeasurements() {
    if (!shown_)
        return;
    lastMeasuredNs_ = now_();
    viewFace_.showMeasurements(
        timeline_texts::measurementTexts(eval::measure(session_.ring().events(), measuredFromNs_)));
}

void TimelineController::resetMeasurements() {
    // Only the start of the measured range moves; the ring and the lanes keep their events. The
    // initial INT64_MIN takes in the whole ring.
    measuredFromNs_ = now_();
    refreshMeasurements();
}

void TimelineController::setPaused(bool paused) {
    view_.setLive(!paused);
    // On resuming, this brings the right edge to the present at once; on pausing, follow() leaves
    // the edge alone and only the redraw remains.
    followPresent();
    updateReadouts();
}

void TimelineController::viewChanged() {
    viewFace_.redraw();
    updateReadouts();
}

std::int64_t TimelineController::timeAt(int x, figures::Rect plot) const {
    // x is in canvas coordinates, the viewport counts from the plot's left edge. An x outside the
    // plot gives a time outside the visible span.
    return view_.timeAt(x - plot.x, plot.width);
}

void TimelineController::wheel(double notches, int x, figures::Rect plot) {
    if (notches == 0)
        return;
    // Notches multiply: 2 give 0.8 * 0.8 = 0.64 of the span, -1 gives 1 / 0.8 = 1.25 of it.
    // Fractions of a notch work the same way.
    view_.zoom(std::pow(kZoomPerNotch, notches), timeAt(x, plot));
    viewChanged();
}

void TimelineController::key(TimelineKey key, figures::Rect plot) {
    const std::int64_t centre = timeAt(plot.x + plot.width / 2, plot);
    switch (key) {
        case TimelineKey::ZoomIn:
            view_.zoom(kZoomPerNotch, centre);
            break;
        case TimelineKey::ZoomOut:
            view_.zoom(1 / kZoomPerNotch, centre);
            break;
        case TimelineKey::Left:
            // A tenth of the span, so 1 s in a 10 s view. Panning also ends live mode.
            view_.pan(-view_.span() / 10);
            break;
        case TimelineKey::Right:
            view_.pan(view_.span() / 10);
            break;
        case TimelineKey::PauseResume:
            view_.setLive(!view_.isLive());
            break;
        case TimelineKey::Live:
            view_.setLive(true);
            break;
    }
    viewChanged();
}

void TimelineController::press(int x) {
    pressedAt_ = x;
    lastDragX_ = x;
    dragged_ = false;
}

// Dragging looks elsewhere than now, and so pauses the view.
void TimelineController::drag(int x, figures::Rect plot) {
    if (!pressedAt_)
        return;
    // The threshold counts only until it is first crossed; after that even a one-pixel move pans.
    if (!dragged_ && std::abs(x - *pressedAt_) < kDragThreshold)
        return;
    dragged_ = true;
    // Old time minus new time makes the trace follow the pointer: with 10 s across 1000 pixels,
    // moving from 500 to 520 pans by -200 ms. The first pan starts at the press position, so the
    // pixels below the threshold are not lost.
    view_.pan(timeAt(lastDragX_, plot) - timeAt(x, plot));
    lastDragX_ = x;
    viewChanged();
}

void TimelineController::release(bool secondCursor, figures::Rect plot) {
    if (pressedAt_ && !dragged_) {
        // The cursor goes where the button was pressed, not where it was released up to two pixels
        // away.
        view_.setCursor(secondCursor ? TimelineViewport::Cursor::B : TimelineViewport::Cursor::A,
                        timeAt(*pressedAt_, plot));
        viewChanged();
    }
    // Without a stored press, drag() ignores pointer moves while no button is down.
    pressedAt_.reset();
}

void TimelineController::setCursors(std::int64_t aNs, std::int64_t bNs) {
    view_.setCursor(TimelineViewport::Cursor::A, aNs);
    view_.setCursor(TimelineViewport::Cursor::B, bNs);
    viewChanged();
}

void TimelineController::updateReadouts() {
    viewFace_.showPaused(!view_.isLive());
    viewFace_.setSpanText(timeline_texts::spanText(view_.span(), view_.isLive()));
    const eval::ClockAnchor& clock = anchor();
    viewFace_.setCursorText(timeline_texts::cursorsText(clock,
                                                        view_.cursor(TimelineViewport::Cursor::A),
                                                        view_.cursor(TimelineViewport::Cursor::B)));
    const std::optional<std::int64_t> from = session_.ring().dataFrom();
    viewFace_.setDataFromText(from ? timeline_texts::dataFromText(clock, *from) : std::string());
}

void TimelineController::exportCsv(const std::filesystem::path& path) const {
    const std::vector<comm::TraceEvent> events = session_.ring().events();
    // The first event's time, or 0 for an empty trace, is the fallback handed to connectedAt().
    const std::int64_t origin =
        eval::connectedAt(events, events.empty() ? 0 : events.front().timeNs);
    // Binary mode keeps line ends as written on Windows too; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // u8string() yields char8_t, so the bytes are copied into a plain string to give the message
    // its path in UTF-8.
    const std::u8string name = path.u8string();
    const std::string shown(name.begin(), name.end());
    if (!out)
        throw std::runtime_error(timeline_texts::notWrittenText(shown));
    try {
        eval::writeCsv(out, events, session_.ring().anchor(), origin);
        // Flushing here brings buffered write errors, such as a full disk, into the stream's state
        // while they can still be reported; the destructor would swallow them.
        out.flush();
        if (!out)
            throw std::runtime_error(timeline_texts::notWrittenText(shown));
    } catch (const std::ios_base::failure&) {
        throw std::runtime_error(timeline_texts::notWrittenText(shown));
    }
}

}  // namespace app
