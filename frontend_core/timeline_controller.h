// The timeline window's behaviour, without a toolkit: it keeps the lanes of the trace while
// the window shows, follows the present while the port is open and the view is live, measures
// the handshake (once a second while events stream in, and when they stop), turns the mouse and
// keys into zoom, pan, pause and cursors, writes the read-outs, and exports the trace as CSV.
// A face implements TimelineView, draws the lanes (TimelineScene) and forwards input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "eval/trace_lanes.h"
#include "timeline_scene.h"
#include "timeline_view.h"
#include "timeline_viewport.h"
#include "trace_session.h"

namespace app {

/// The timeline's keys.
enum class TimelineKey { ZoomIn, ZoomOut, Left, Right, PauseResume, Live };

class TimelineController : private TraceFollower::Listener {
  public:
    using Now = std::function<std::int64_t()>;

    /// Measuring a full ring takes a few milliseconds; while events stream in, once a second is
    /// often enough for figures a person reads.
    static constexpr std::int64_t kMeasureEveryNs = 1'000'000'000;
    /// One wheel notch in shows 80 % of the span.
    static constexpr double kZoomPerNotch = 0.8;
    /// A press that moves fewer pixels than this is a click, not a drag.
    static constexpr int kDragThreshold = 3;

    /// Enables `session`, which outlives the controller. `connected` tells whether the port is
    /// open, which is when the view follows the present; `now` is the trace's clock.
    TimelineController(TraceSession& session, TimelineView& view, std::function<bool()> connected,
                       Now now);
    ~TimelineController() override;
    TimelineController(const TimelineController&) = delete;
    TimelineController& operator=(const TimelineController&) = delete;

    /// The window shows: the lanes are read anew from the whole ring. A hidden window keeps
    /// nothing up to date.
    void shown();
    void hidden();
    bool isShown() const { return shown_; }

    // The user's input. `plot` is the canvas' plot area, for the times under the pointer.
    void setPaused(bool paused);
    void resetMeasurements();
    void wheel(double notches, int x, figures::Rect plot);
    void key(TimelineKey key, figures::Rect plot);
    void press(int x);
    void drag(int x, figures::Rect plot);
    /// The button went up; `secondCursor` for the right button or Shift: cursor B.
    void release(bool secondCursor, figures::Rect plot);
    void setCursors(std::int64_t aNs, std::int64_t bNs);

    /// Writes every kept event as CSV; throws std::runtime_error when it cannot.
    void exportCsv(const std::filesystem::path& path) const;

    const eval::TraceLanes& lanes() const { return lanes_; }
    TimelineViewport& viewport() { return view_; }
    const eval::ClockAnchor& anchor() const { return session_.ring().anchor(); }
    TimelineScene scene() const { return {lanes_, view_, session_.ring().anchor()}; }
    /// The time under x in the plot.
    std::int64_t timeAt(int x, figures::Rect plot) const;

  private:
    void eventsArrived(std::span<const comm::TraceEvent> events) override;
    void ticked() override;
    void wentQuiet() override;
    void followPresent();
    void refreshMeasurements();
    void viewChanged();
    void updateReadouts();

    TraceSession& session_;
    TimelineView& viewFace_;
    std::function<bool()> connected_;
    Now now_;
    eval::TraceLanes lanes_;
    TimelineViewport view_;
    bool shown_ = false;
    std::int64_t measuredFromNs_ = INT64_MIN;
    std::int64_t lastMeasuredNs_ = 0;
    std::optional<int> pressedAt_;
    int lastDragX_ = 0;
    bool dragged_ = false;
};

}  // namespace app
