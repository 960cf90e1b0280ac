// Which stretch of time the timeline shows and where its two cursors stand: live (the right
// edge follows the newest time) or paused, zoomed from about a millisecond to ten minutes across
// the window, panned. A plain class, so its arithmetic is tested without widgets.
#pragma once

#include <cstdint>
#include <optional>

namespace app {

class TimelineViewport {
  public:
    static constexpr std::int64_t kMinSpanNs = 1'000'000;           // 1 ms
    static constexpr std::int64_t kMaxSpanNs = 600'000'000'000;     // 10 min
    static constexpr std::int64_t kInitialSpanNs = 10'000'000'000;  // 10 s

    enum class Cursor { A, B };

    std::int64_t start() const { return end_ - span_; }
    std::int64_t end() const { return end_; }
    std::int64_t span() const { return span_; }

    bool isLive() const { return live_; }
    void setLive(bool live) { live_ = live; }
    /// While live, the right edge moves to `nowNs`.
    void follow(std::int64_t nowNs);

    /// Multiplies the span by `factor` (clamped), keeping `anchorNs` where it is on screen; a
    /// live view keeps its right edge.
    void zoom(double factor, std::int64_t anchorNs);
    /// Moves the view by `deltaNs`; looking elsewhere than now pauses it.
    void pan(std::int64_t deltaNs);
    /// Shows `fromNs` to `toNs` (paused).
    void show(std::int64_t fromNs, std::int64_t toNs);

    /// Pixel position of a time in a plot `width` pixels wide, and back.
    double xOf(std::int64_t timeNs, int width) const;
    std::int64_t timeAt(double x, int width) const;

    void setCursor(Cursor cursor, std::int64_t timeNs);
    std::optional<std::int64_t> cursor(Cursor cursor) const;
    /// B − A once both are set.
    std::optional<std::int64_t> cursorDifference() const;

  private:
    std::int64_t end_ = 0;
    std::int64_t span_ = kInitialSpanNs;
    bool live_ = true;
    std::optional<std::int64_t> cursorA_;
    std::optional<std::int64_t> cursorB_;
};

}  // namespace app
