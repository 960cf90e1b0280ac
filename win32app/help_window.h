// The help window: the short help, the maker's address and the home-page link, in the figures
// of the Qt front end's help window. Closing it hides it; the main window keeps it.
#pragma once

#include "win32_api.h"

#include <string>

namespace win32app {

class HelpWindow {
  public:
    explicit HelpWindow(const std::string& homePageHost);
    ~HelpWindow();
    HelpWindow(const HelpWindow&) = delete;
    HelpWindow& operator=(const HelpWindow&) = delete;

    /// Shows the window (in the middle of the screen the first time) and brings it to the front.
    void showAndRaise();
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void build();
    void openHomePage();

    std::string homePageHost_;
    HWND window_ = nullptr;
    bool shownBefore_ = false;
    bool built_ = false;
};

}  // namespace win32app
