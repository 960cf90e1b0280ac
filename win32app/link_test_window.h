// The link-test window on plain Win32: the same window as the Qt front end's (settings, live
// figures, PER/round-trip plot, frame table, CSV export; every run kept in the run archive)
// with the same texts. What it does lives in eval::LinkTestController; this window creates the
// controls, reads the form, shows what the controller tells it and keeps its timers as Win32
// timers. It can be made larger; its plot and table take the room. Closing it stops a test
// and hides it; the main window keeps it.
#pragma once

#include "win32_api.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "comm/serial_port.h"
#include "eval/link_test_controller.h"
#include "frame_table_view.h"
#include "link_test_plot_view.h"

namespace win32app {

class LinkTestWindow : private eval::LinkTestView {
  public:
    /// As eval::LinkTestController's `runningChanged` and `deviceLost`.
    LinkTestWindow(comm::SerialPort& port, std::function<void(bool running)> runningChanged,
                   std::function<void()> deviceLost);
    ~LinkTestWindow() override;
    LinkTestWindow(const LinkTestWindow&) = delete;
    LinkTestWindow& operator=(const LinkTestWindow&) = delete;

    /// Shows the window (in the middle of the screen the first time) and brings it to the front.
    void showAndRaise();
    HWND window() const { return window_; }
    bool running() const { return controller_->running(); }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void buildSettings();
    void buildFigures();
    void command(int id, int notification);
    void layOut(int width, int height);
    LRESULT notify(const NMHDR& header);
    void chooseCsvFile();
    std::optional<long long> fieldValue(int id) const;

    // eval::LinkTestView
    eval::LinkTestForm form() const override;
    void setFigure(eval::link_texts::Figure figure, const std::string& text) override;
    void setNote(const std::string& text) override;
    void setRunning(bool running) override;
    void showFrames(const std::vector<eval::FrameRecord>* frames) override;
    void framesChanged() override;
    void clearPlot() override;
    void addPlotSample(double seconds, std::optional<double> perPercent,
                       std::optional<double> roundTripMs) override;
    void startTimer(eval::LinkTimer timer, eval::Milliseconds interval) override;
    void stopTimer(eval::LinkTimer timer) override;

    HWND window_ = nullptr;
    bool shownBefore_ = false;
    bool built_ = false;
    std::unique_ptr<LinkTestPlotView> plot_;
    std::unique_ptr<FrameTableView> table_;
    std::unique_ptr<eval::LinkTestController> controller_;
};

}  // namespace win32app
