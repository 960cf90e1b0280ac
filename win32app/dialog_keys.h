// Keyboard use of the tool's windows as in any Windows dialog: Tab and Shift+Tab move between
// the controls in their order, the arrow keys within a radio group, Return and Escape reach the
// window as IDOK and IDCANCEL. The message loop hands each message to handleDialogKeys first.
// A window that is activated again gets the focus back where it was.
#pragma once

#include "win32_api.h"

namespace win32app {

/// Lets the message loop handle the keys of `window`'s controls (until it is destroyed).
void enableDialogKeys(HWND window);
void disableDialogKeys(HWND window);

/// True when `message` was a key of a window with dialog keys, and was handled as one.
bool handleDialogKeys(MSG& message);

/// Keeps the control that had the focus while a top-level window was inactive, and gives it
/// the focus back when the window is activated again (DefWindowProc would focus the window
/// itself, where typing goes nowhere).
class FocusKeeper {
  public:
    /// Call on WM_ACTIVATE; returns true when it handled the message. `fallback` takes the
    /// focus when the control kept can take it no more.
    bool activate(HWND window, WPARAM wParam, HWND fallback);
    /// Gives the focus to the control kept, else to `fallback`, else to the first in Tab order.
    void restore(HWND window, HWND fallback);

  private:
    HWND kept_ = nullptr;
};

/// Moves the Tab stop of a radio pair to its checked button, so that Tab lands on it (landing
/// on an unchecked radio button would select it).
void moveTabStop(HWND checked, HWND other);

}  // namespace win32app
