// The main window's controls in their fixed layout (the core's figures): menus, panes, groups,
// buttons, labels and the status bar, and the state they start in.
#pragma once

#include "win32_api.h"

#include <string>

namespace win32app {

struct MainWindowControls {
    HWND transmitPane;
    HWND receivePane;
    HWND webAddress;
    HWND info;
    HWND statusBar;  // part 0: the fixed text; part 1: the current note, if any
    int statusTextWidth;
    HWND tooltip;  // the hover hints of the window's controls
};

/// The main window's style: a fixed size, no maximize box.
inline constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

HMENU buildMainMenu();
MainWindowControls buildMainWindow(HWND window, const std::string& homePageHost);

/// Shows `note` in the status bar's second field, cut with "…" where it does not fit, its whole
/// text in the field's hover hint; an empty note removes the field.
void showStatusNote(const MainWindowControls& controls, const std::wstring& note);

/// Paints what the Qt window draws with frames: the background, the raised panel, the grey
/// separator and the raised frame of the web address.
void paintMainWindow(HWND window, HDC dc);

/// Draws the ENDE button (owner-drawn, for its red text).
void drawEndButton(const DRAWITEMSTRUCT& item);

/// The colour of a control's text (WM_CTLCOLOR*), by its id.
COLORREF textColorOf(int id);

}  // namespace win32app
