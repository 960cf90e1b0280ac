// What a live export (the metrics endpoint, the position track) learns from a running link test
// as it happens: every key-up delay and round trip at the moment it is measured, and every frame
// the moment it is sent or received. The engine keeps its own
// series for the report; an observer keeps only what it exports (histogram buckets), so a run
// of days costs it no memory per frame.
#pragma once

#include <cstddef>

namespace eval {

struct FrameRecord;

class LinkTestObserver {
  public:
    virtual ~LinkTestObserver() = default;
    /// A transmission got CTS after `milliseconds`.
    virtual void keyUp(double milliseconds) { (void)milliseconds; }
    /// A frame's good echo arrived `milliseconds` after the frame was sent.
    virtual void roundTrip(double milliseconds) { (void)milliseconds; }
    /// The engine recorded its `index`-th frame (counted from the start, records dropped to keep
    /// memory bounded included); its status may change later, as when an echo comes back.
    virtual void frameRecorded(std::size_t index, const FrameRecord& record) {
        (void)index;
        (void)record;
    }
};

}  // namespace eval
