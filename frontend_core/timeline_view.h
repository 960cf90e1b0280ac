// What the timeline window's controller asks of a face (Qt or Win32). Every call only shows
// something: none calls back into the controller, and none throws.
#pragma once

#include <string>

#include "timeline_texts.h"

namespace app {

class TimelineView {
  public:
    virtual ~TimelineView() = default;
    /// The Pause button's state.
    virtual void showPaused(bool paused) = 0;
    virtual void setSpanText(const std::string& text) = 0;
    virtual void setCursorText(const std::string& text) = 0;
    /// Since when the ring has data; an empty text hides the line.
    virtual void setDataFromText(const std::string& text) = 0;
    virtual void showMeasurements(const timeline_texts::MeasurementTexts& texts) = 0;
    /// The timeline is drawn anew (the lanes or the viewport changed).
    virtual void redraw() = 0;
};

}  // namespace app
