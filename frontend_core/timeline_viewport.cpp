/*
 * Keeps the visible time as a right edge and a span, from which the left edge follows, and
 * converts between times and pixels. While live, follow() moves the edge; pan() and show() end
 * live mode so that it stays put.
 */
#include "timeline_viewport.h"

#include <algorithm>
#include <cmath>

namespace app {

void TimelineViewport::follow(std::int64_t nowNs) {
    if (live_)
        end_ = nowNs;
}

void TimelineViewport::zoom(double factor, std::int64_t anchorNs) {
    const double newSpan =
        std::clamp(double(span_) * factor, double(kMinSpanNs), double(kMaxSpanNs));
    if (!live_) {
        // The anchor keeps its share of the span to its right.
        const double rightShare = double(end_ - anchorNs) / double(span_);
        // With the end at 10 s, a span of 10 s and the anchor at 7.5 s, the share is 0.25; factor
        // 0.8 gives a span of 8 s and an end at 9.5 s. This needs the old span_, which is
        // therefore replaced only afterwards.
        end_ = anchorNs + std::int64_t(std::llround(rightShare * newSpan));
    }
    span_ = std::int64_t(std::llround(newSpan));
}

void TimelineViewport::pan(std::int64_t deltaNs) {
    live_ = false;
    end_ += deltaNs;
}

void TimelineViewport::show(std::int64_t fromNs, std::int64_t toNs) {
    live_ = false;
    span_ = std::clamp(toNs - fromNs, kMinSpanNs, kMaxSpanNs);
    // When the span was clamped, the left edge holds and the right one gives way.
    end_ = fromNs + span_;
}

double TimelineViewport::xOf(std::int64_t timeNs, int width) const {
    return double(timeNs - start()) * width / double(span_);
}

std::int64_t TimelineViewport::timeAt(double x, int width) const {
    return start() + std::int64_t(std::llround(x * double(span_) / std::max(width, 1)));
}

void TimelineViewport::setCursor(Cursor cursor, std::int64_t timeNs) {
    (cursor == Cursor::A ? cursorA_ : cursorB_) = timeNs;
}

std::optional<std::int64_t> TimelineViewport::cursor(Cursor cursor) const {
    return cursor == Cursor::A ? cursorA_ : cursorB_;
}

std::optional<std::int64_t> TimelineViewport::cursorDifference() const {
    if (!cursorA_ || !cursorB_)
        return std::nullopt;
    return *cursorB_ - *cursorA_;
}

}  // namespace app
