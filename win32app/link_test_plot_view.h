// The link test's plot as a Win32 child window drawn with GDI: packet error rate and round trip
// over the test time, each on its own scale (eval::LinkPlotSeries). Painted into an off-screen
// bitmap first and copied in one go, and its background never erased apart, so it does not
// flicker at the refreshes.
#pragma once

#include "win32_api.h"

#include <optional>

#include "eval/link_plot_series.h"

namespace win32app {

class LinkTestPlotView {
  public:
    LinkTestPlotView(HWND parent, RECT rect, int id);
    LinkTestPlotView(const LinkTestPlotView&) = delete;
    LinkTestPlotView& operator=(const LinkTestPlotView&) = delete;

    void addSample(double seconds, std::optional<double> perPercent,
                   std::optional<double> roundTripMs);
    void clear();
    const eval::LinkPlotSeries& series() const { return series_; }
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc, const RECT& client) const;

    HWND window_ = nullptr;
    eval::LinkPlotSeries series_;
};

}  // namespace win32app
