// A stored run in a window of its own, as the link-test window showed it when the run ended:
// its figures, the PER/round-trip plot over its time and its frame table, with a line saying
// when and where it ran. Reused for the next run opened; closing hides it.
#pragma once

#include "win32_api.h"

#include <memory>

#include "frame_table_view.h"
#include "link_test_plot_view.h"
#include "run_archive_model.h"

namespace win32app {

class RunViewWindow {
  public:
    RunViewWindow();
    ~RunViewWindow();
    RunViewWindow(const RunViewWindow&) = delete;
    RunViewWindow& operator=(const RunViewWindow&) = delete;

    /// Shows `run` and brings the window to the front.
    void show(app::RunArchiveModel::RunView run);
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool built_ = false;
    bool shownBefore_ = false;
    app::RunArchiveModel::RunView run_;
    std::unique_ptr<LinkTestPlotView> plot_;
    std::unique_ptr<FrameTableView> table_;
};

}  // namespace win32app
