// The Win32 building blocks the windows share: their window classes, fonts and colours made
// from the core's figures, and child controls placed by them.
#pragma once

#include "win32_api.h"

#include <string>

#include "window_figures.h"

namespace win32app {

/// Registers a top-level window class with `procedure`; the window's object travels in
/// CreateWindowEx's parameter (see windowObject).
void registerWindowClass(const wchar_t* name, WNDPROC procedure);

/// The object a window was created for (stored at WM_NCCREATE).
template <typename Object>
Object* windowObject(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<Object*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

/// The figures are pixels at 96 dpi. The program is DPI-aware (its manifest), so Windows does
/// not stretch its windows: each window scales its figures to the screen's dpi itself.
int scaled(int pixels);
app::figures::Rect scaled(app::figures::Rect rect);

/// The font for a figure: its face and character height in pixels; made once, kept for the
/// program's life.
HFONT fontFor(const app::figures::Font& font);
COLORREF colorOf(app::figures::Rgb rgb);
/// A solid brush of that colour, made once.
HBRUSH brushOf(app::figures::Rgb rgb);

/// A child control of class `className` at `rect` (client coordinates at 96 dpi, scaled) with
/// the id and font.
HWND createControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                   app::figures::Rect rect, int id, const app::figures::Font& font,
                   DWORD extendedStyle = 0);

/// The outer size of a window whose client area (below its menu bar, if any) has this size at
/// 96 dpi (scaled).
SIZE outerSize(int clientWidth, int clientHeight, DWORD style, bool hasMenu);

/// Places a top-level window in the middle of the primary screen's free area.
void centreOnScreen(HWND window);

}  // namespace win32app
