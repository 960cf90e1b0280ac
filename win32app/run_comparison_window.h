// Two or more stored runs side by side: a row per figure, a column per run and one per later
// run with its difference from the first. Reused for the next comparison; closing hides it.
#pragma once

#include "win32_api.h"

#include "run_archive_model.h"

namespace win32app {

class RunComparisonWindow {
  public:
    RunComparisonWindow();
    ~RunComparisonWindow();
    RunComparisonWindow(const RunComparisonWindow&) = delete;
    RunComparisonWindow& operator=(const RunComparisonWindow&) = delete;

    /// Shows `comparison` and brings the window to the front.
    void show(const app::RunArchiveModel::Comparison& comparison);
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND table_ = nullptr;
    bool built_ = false;
    bool shownBefore_ = false;
};

}  // namespace win32app
