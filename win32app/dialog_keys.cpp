/*
 * Gives registered top-level windows the keyboard handling of a dialog and keeps their focus
 * across deactivation. handleDialogKeys goes from the control that got a key up to its root window
 * and hands the message to IsDialogMessageW only if that root is in the shared set of handles.
 * FocusKeeper notes the focused child when a window becomes inactive and gives it the focus on the
 * next activation.
 */
#include "dialog_keys.h"

#include "win32_api.h"

#include <set>

namespace win32app {

namespace {

std::set<HWND>& dialogWindows() {
    static std::set<HWND> windows;
    return windows;
}

bool usable(HWND window, HWND control) {
    return control != nullptr && ::IsWindow(control) && ::IsChild(window, control) &&
           ::IsWindowVisible(control) && ::IsWindowEnabled(control);
}

void setStyleBit(HWND control, LONG_PTR bit, bool on) {
    const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    ::SetWindowLongPtrW(control, GWL_STYLE, on ? style | bit : style & ~bit);
}

}  // namespace

void enableDialogKeys(HWND window) {
    dialogWindows().insert(window);
}

void disableDialogKeys(HWND window) {
    dialogWindows().erase(window);
}

bool handleDialogKeys(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || message.hwnd == nullptr)
        return false;
    HWND top = ::GetAncestor(message.hwnd, GA_ROOT);
    if (top == nullptr || dialogWindows().count(top) == 0)
        return false;
    return ::IsDialogMessageW(top, &message) != FALSE;
}

bool FocusKeeper::activate(HWND window, WPARAM wParam, HWND fallback) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window, focus))
            kept_ = focus;
        return false;
    }
    // A minimized window takes no focus.
    if (HIWORD(wParam) != 0)
        return false;
    restore(window, fallback);
    return true;
}

void FocusKeeper::restore(HWND window, HWND fallback) {
    // The kept control may have been destroyed, hidden or disabled meanwhile, so it is tested now,
    // not when it was noted. The fallback passes the same test before the Tab order decides.
    HWND target = usable(window, kept_) ? kept_ : fallback;
    if (!usable(window, target))
        target = ::GetNextDlgTabItem(window, nullptr, FALSE);
    if (target != nullptr)
        ::SetFocus(target);
}

void moveTabStop(HWND checked, HWND other) {
    setStyleBit(checked, WS_TABSTOP, true);
    setStyleBit(other, WS_TABSTOP, false);
}

}  // namespace win32app
