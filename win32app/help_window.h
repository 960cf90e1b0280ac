// The help window: the short help, the maker's address and the home-page link, in the figures
// of the Qt front end's help window. Closing it (o.k., Return, Escape, the close box) hides it;
// the main window keeps it. It can be resized: the text takes the room, the rest stays below.
#pragma once

#include "win32_api.h"

#include <string>

#include "dialog_keys.h"

namespace win32app {

class HelpWindow {
  public:
    /// `returnTo` is activated again when the help window closes.
    HelpWindow(const std::string& homePageHost, HWND returnTo);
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
    void buildHints();
    /// Places the controls for a client area of this size.
    void layOut(int width, int height);
    void openHomePage();
    /// Hides the window and gives the activation back to `returnTo_`.
    void hide();
    RECT homePagePanel() const;

    std::string homePageHost_;
    HWND returnTo_;
    HWND window_ = nullptr;
    bool shownBefore_ = false;
    bool built_ = false;
    FocusKeeper focus_;
    HWND tooltip_ = nullptr;
};

}  // namespace win32app
