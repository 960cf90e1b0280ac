/*
 * Turns a trace of serial line events into timing statistics and counters for modem transmissions.
 * measure puts the events in time order if needed and feeds them one by one to a small state
 * machine, which remembers the RTS and CTS levels and which answer is still due. Events before the
 * start time still move that state but are not counted, so a window may begin in the middle of a
 * transmission.
 */
#include "eval/measurements.h"

#include <algorithm>
#include <vector>

namespace eval {

namespace {

using comm::TraceEvent;
using comm::TraceKind;

// Nanoseconds in, milliseconds out: 1,500,000 ns apart gives 1.5.
double millisBetween(std::int64_t fromNs, std::int64_t toNs) {
    return double(toNs - fromNs) / 1e6;
}

// Walks the events once, keeping the line states and what each transmission still awaits.
class Measurer {
  public:
    explicit Measurer(std::int64_t fromNs) : fromNs_(fromNs) {}

    void take(const TraceEvent& event) {
        const bool counted = event.timeNs >= fromNs_;
        if (counted)
            noteSpan(event.timeNs);
        switch (event.kind) {
            case TraceKind::Opened:
            case TraceKind::Closed:
                resetLines();
                break;
            case TraceKind::Rts:
                event.value ? rtsOn(event.timeNs) : rtsOff(event.timeNs);
                break;
            case TraceKind::Cts:
                event.value ? ctsOn(event.timeNs) : ctsOff(event.timeNs);
                break;
            case TraceKind::ByteSent:
                byteSent(event.timeNs, counted);
                break;
            case TraceKind::ByteReceived:
                result_.bytesReceived += counted;
                break;
            case TraceKind::NotSent:
                result_.notSent += counted;
                break;
            case TraceKind::LineError:
                // The value is used as an array index, so an unknown error kind is skipped rather
                // than written out of bounds.
                if (counted && event.value < comm::kLineErrorKinds)
                    ++result_.lineErrors[event.value];
                break;
            case TraceKind::Dtr:
            case TraceKind::Dsr:
            case TraceKind::Dcd:
                break;
        }
    }

    Measurements finish() {
        result_.keyUp = keyUp_.summary();
        result_.ctsHold = ctsHold_.summary();
        result_.firstByteAfterCts = firstByte_.summary();
        result_.onAir = onAir_.summary();
        if (firstNs_)
            result_.spanSeconds = double(lastNs_ - *firstNs_) / 1e9;
        return result_;
    }

  private:
    // An interval belongs to the window by its start, not its end. With a window from 100, an RTS
    // at 90 answered at 110 gives no key-up sample.
    bool counts(std::int64_t startNs) const { return startNs >= fromNs_; }

    // Relies on ordered events: the last one seen is taken as the latest. Events of every kind
    // widen the span, even those that change nothing else.
    void noteSpan(std::int64_t timeNs) {
        if (!firstNs_)
            firstNs_ = timeNs;
        lastNs_ = timeNs;
    }

    // After an open or close the old line levels mean nothing. An unfinished transmission is
    // discarded without a sample; the old time stamps may stay, as they are read only behind these
    // flags.
    void resetLines() { rts_ = cts_ = awaitingCts_ = awaitingFirstByte_ = awaitingCtsOff_ = false; }

    void rtsOn(std::int64_t t) {
        if (rts_)
            return;
        rts_ = true;
        rtsOnNs_ = t;
        // A new RTS before CTS has fallen gives up the pending hold time, because a later fall no
        // longer belongs to the previous transmission.
        awaitingCtsOff_ = false;
        // A CTS already on gives no key-up delay: the modem did not answer this RTS.
        awaitingCts_ = !cts_;
    }

    void rtsOff(std::int64_t t) {
        if (!rts_)
            return;
        rts_ = false;
        if (counts(rtsOnNs_)) {
            onAir_.add(millisBetween(rtsOnNs_, t));
            // Adds one if the transmission ended with its CTS still due. An RTS raised while CTS
            // was already on is not counted here.
            result_.rtsWithoutCts += awaitingCts_;
        }
        awaitingCts_ = awaitingFirstByte_ = false;
        // A hold time can be measured only if CTS is still on when RTS falls.
        awaitingCtsOff_ = cts_;
        rtsOffNs_ = t;
    }

    void ctsOn(std::int64_t t) {
        if (cts_)
            return;
        cts_ = true;
        ctsOnNs_ = t;
        if (awaitingCts_ && counts(rtsOnNs_))
            keyUp_.add(millisBetween(rtsOnNs_, t));
        else if (!rts_ && counts(t))
            ++result_.ctsWithoutRts;
        // Only a CTS that answers an RTS starts the wait for the first byte; if CTS drops and
        // returns within one RTS, neither delay is sampled again.
        awaitingFirstByte_ = awaitingCts_;
        awaitingCts_ = false;
    }

    void ctsOff(std::int64_t t) {
        if (!cts_)
            return;
        cts_ = false;
        if (awaitingCtsOff_ && counts(rtsOffNs_))
            ctsHold_.add(millisBetween(rtsOffNs_, t));
        awaitingCtsOff_ = awaitingFirstByte_ = false;
    }

    void byteSent(std::int64_t t, bool counted) {
        result_.bytesSent += counted;
        // Judged by the CTS time alone. With a window from 100, RTS at 90, CTS at 110 and a byte
        // at 115, the 5 ns still count although the key-up does not.
        if (awaitingFirstByte_ && counts(ctsOnNs_))
            firstByte_.add(millisBetween(ctsOnNs_, t));
        // Cleared by the first byte even when it gave no sample, so later bytes are never mistaken
        // for it.
        awaitingFirstByte_ = false;
    }

    std::int64_t fromNs_;
    Measurements result_;
    SummaryStatistics keyUp_, ctsHold_, firstByte_, onAir_;
    bool rts_ = false, cts_ = false;
    bool awaitingCts_ = false, awaitingFirstByte_ = false, awaitingCtsOff_ = false;
    std::int64_t rtsOnNs_ = 0, rtsOffNs_ = 0, ctsOnNs_ = 0;
    std::optional<std::int64_t> firstNs_;
    std::int64_t lastNs_ = 0;
};

bool earlier(const TraceEvent& a, const TraceEvent& b) {
    return a.timeNs < b.timeNs;
}

}  // namespace

Measurements measure(std::span<const comm::TraceEvent> events, std::int64_t fromNs) {
    Measurer measurer(fromNs);
    // An ordered trace is walked in place; only an unordered one costs a copy.
    if (std::is_sorted(events.begin(), events.end(), earlier)) {
        for (const TraceEvent& event : events)
            measurer.take(event);
        return measurer.finish();
    }
    std::vector<TraceEvent> ordered(events.begin(), events.end());
    // The sort must be stable: events with equal times keep their recorded order, and swapping an
    // RTS with its CTS would change the result.
    std::stable_sort(ordered.begin(), ordered.end(), earlier);
    for (const TraceEvent& event : ordered)
        measurer.take(event);
    return measurer.finish();
}

}  // namespace eval
