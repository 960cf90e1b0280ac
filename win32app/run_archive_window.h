// Options › "Messreihen …" on plain Win32: the same window as the Qt front end's, with the same
// texts: the runs of the archive as a list with a filter; open one (its figures, plot and
// frame table in a window of their own) or two or more (their figures side by side), edit a
// note, delete after a question, export CSV, JSON or an HTML report through the save dialog.
// What it does is app::RunArchiveModel's; this window shows and asks. It reads the archive
// when shown and when asked, never on its own. Closing hides it; the main window keeps it.
#pragma once

#include "win32_api.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run_archive_model.h"

namespace win32app {

class RunComparisonWindow;
class RunViewWindow;

class RunArchiveWindow {
  public:
    explicit RunArchiveWindow(std::filesystem::path archiveFile);
    ~RunArchiveWindow();
    RunArchiveWindow(const RunArchiveWindow&) = delete;
    RunArchiveWindow& operator=(const RunArchiveWindow&) = delete;

    /// Reads the list again, shows the window (in the middle of the screen the first time) and
    /// brings it to the front.
    void showAndRaise();
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void command(int id, int notification);
    void showRows(const std::string& error);
    std::vector<std::int64_t> selectedRuns() const;
    void openSelected();
    void editNote();
    void deleteSelected();
    void exportSelected();

    app::RunArchiveModel model_;
    HWND window_ = nullptr;
    HWND list_ = nullptr;
    bool built_ = false;
    bool shownBefore_ = false;
    std::unique_ptr<RunViewWindow> runView_;
    std::unique_ptr<RunComparisonWindow> comparison_;
};

}  // namespace win32app
