// A run's frames as a Win32 list view, one row a frame with the link-test window's columns: a
// virtual list that asks for each cell's text when it is shown, so that a run of a million
// frames costs no more than one of ten. The link-test window and the stored run's window use it.
#pragma once

#include "win32_api.h"

#include <string>
#include <vector>

#include "eval/link_test_engine.h"

namespace win32app {

class FrameTableView {
  public:
    /// `rect` in client coordinates at 96 dpi (scaled).
    FrameTableView(HWND parent, RECT rect, int id);
    FrameTableView(const FrameTableView&) = delete;
    FrameTableView& operator=(const FrameTableView&) = delete;

    /// Shows `frames` (null: none); the list keeps the pointer until the next call.
    void show(const std::vector<eval::FrameRecord>* frames);
    /// The frames shown have grown or changed.
    void changed();
    /// Answers the list's request for a cell's text; false for any other notification.
    bool notify(const NMHDR& header);
    HWND window() const { return window_; }

  private:
    HWND window_ = nullptr;
    int id_ = 0;
    const std::vector<eval::FrameRecord>* frames_ = nullptr;
    // The text of the cell the list asked for last; it keeps the pointer until the next request.
    std::wstring cellText_;
};

}  // namespace win32app
