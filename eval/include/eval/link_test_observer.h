// What a live export (the metrics endpoint) learns from a running link test as it happens:
// every key-up delay and round trip at the moment it is measured. The engine keeps its own
// series for the report; an observer keeps only what it exports (histogram buckets), so a run
// of days costs it no memory per frame.
#pragma once

namespace eval {

class LinkTestObserver {
  public:
    virtual ~LinkTestObserver() = default;
    /// A transmission got CTS after `milliseconds`.
    virtual void keyUp(double milliseconds) = 0;
    /// A frame's good echo arrived `milliseconds` after the frame was sent.
    virtual void roundTrip(double milliseconds) = 0;
};

}  // namespace eval
